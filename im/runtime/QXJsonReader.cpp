#include "im/runtime/QXJsonReader.h"

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace quillon {

bool QXJsonReader::parse(rapidjson::Document& doc, std::string_view text) {
  bool parsed = false;
  auto generate = [&](rapidjson::Document& handler) {
    QXJsonDepthLimit<rapidjson::Document> limited(handler, kMaxDepth);
    rapidjson::MemoryStream in(text.data(), text.size());
    rapidjson::Reader reader;
    parsed = !reader.Parse<rapidjson::kParseIterativeFlag>(in, limited).IsError() &&
             in.Tell() == text.size();  // the reader takes a NUL byte for the end
    return parsed;
  };
  doc.SetNull();
  doc.Populate(generate);
  if (!parsed)
    doc.SetNull();
  return parsed;
}

}  // namespace quillon
