# Every third-party dependency comes from a Debian package (scripts/deps.sh).
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(GTest REQUIRED)
find_package(Protobuf REQUIRED)
find_package(EXPAT REQUIRED)
find_package(benchmark QUIET)

pkg_check_modules(JSC REQUIRED IMPORTED_TARGET javascriptcoregtk-4.1)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(AMRNB REQUIRED IMPORTED_TARGET opencore-amrnb)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)

add_library(ov::rapidjson INTERFACE IMPORTED)
target_compile_definitions(ov::rapidjson INTERFACE RAPIDJSON_HAS_STDSTRING=1)

# The picture codecs, each the library made for its format.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)

find_library(LAME_LIBRARY mp3lame REQUIRED)
add_library(ov::lame INTERFACE IMPORTED)
target_link_libraries(ov::lame INTERFACE ${LAME_LIBRARY})

# Debian's cpp-httplib is a compiled library: its pkg-config flags carry the
# feature defines it was built with, which every includer must match.
pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(ov::httplib INTERFACE IMPORTED)
target_link_libraries(ov::httplib INTERFACE PkgConfig::CPPHTTPLIB ZLIB::ZLIB Threads::Threads)
