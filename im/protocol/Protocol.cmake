# qx_protocol: the hand-written protocol code plus C++ generated at build time
# from im/protocol/generated/*.proto (lite runtime). Generated code is never committed.
file(GLOB QX_PROTOS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/im/protocol/generated/*.proto)
file(GLOB_RECURSE QX_PROTOCOL_SRCS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/im/protocol/*.cpp)
if(QX_PROTOS OR QX_PROTOCOL_SRCS)
  add_library(qx_protocol STATIC ${QX_PROTOCOL_SRCS} ${QX_PROTOS})
  target_include_directories(qx_protocol PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                                                ${PROJECT_BINARY_DIR}/im/protocol/generated)
  target_link_libraries(qx_protocol PUBLIC qx_runtime protobuf::libprotobuf-lite ZLIB::ZLIB)
  target_compile_options(qx_protocol PRIVATE ${OV_WARNINGS})
  ov_use_pch(qx_protocol)
  if(QX_PROTOS)
    protobuf_generate(TARGET qx_protocol LANGUAGE cpp APPEND_PATH
                      IMPORT_DIRS ${PROJECT_SOURCE_DIR}/im/protocol/generated
                      PROTOC_OUT_DIR ${PROJECT_BINARY_DIR}/im/protocol/generated)
  endif()
else()
  add_library(qx_protocol INTERFACE)
  target_link_libraries(qx_protocol INTERFACE qx_runtime protobuf::libprotobuf-lite ZLIB::ZLIB)
endif()
