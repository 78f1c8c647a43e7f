#include "im/runtime/QXJsonReader.h"

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>

#include "platform/foundation/JSONTextReader.h"

namespace quillon {

bool QXJsonReader::parse(rapidjson::Document& doc, std::string_view text, std::string* error) {
  ns::JSONTextOutcome outcome;
  auto generate = [&](rapidjson::Document& handler) {
    rapidjson::MemoryStream in(text.data(), text.size());
    rapidjson::Reader reader;
    outcome = ns::readJSONText<rapidjson::kParseIterativeFlag>(reader, in, text, handler,
                                                               static_cast<size_t>(kMaxDepth));
    return outcome.ok();
  };
  doc.SetNull();
  doc.Populate(generate);
  if (outcome.ok())
    return true;
  doc.SetNull();
  if (error)
    *error = outcome.description(static_cast<size_t>(kMaxDepth));
  return false;
}

}  // namespace quillon
