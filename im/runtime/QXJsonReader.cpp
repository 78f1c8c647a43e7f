/*
 * Parses JSON text into a RapidJSON document by running a reader with the shared number handling
 * over it. The read step is passed in as a callback, so each run of it first sets the document to
 * null.
 */
#include "im/runtime/QXJsonReader.h"

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>

#include "platform/foundation/JSONTextReader.h"

namespace quillon {

bool QXJsonReader::parse(rapidjson::Document& doc, std::string_view text, std::string* error) {
  const auto read = [&](std::string_view t, const std::vector<ns::JSONText::LongNumber>* numbers) {
    ns::JSONTextOutcome outcome;
    auto generate = [&](rapidjson::Document& handler) {
      rapidjson::MemoryStream in(t.data(), t.size());
      rapidjson::Reader reader;
      outcome = ns::readJSONText<rapidjson::kParseIterativeFlag>(
          reader, in, t, handler, static_cast<size_t>(kMaxDepth), numbers);
      return outcome.ok();
    };
    doc.SetNull();
    doc.Populate(generate);
    return outcome;
  };
  const ns::JSONTextOutcome outcome = ns::readJSONTextAllNumbers(text, read);
  if (outcome.ok())
    return true;
  // A run may have filled the document before the whole outcome turned out bad.
  doc.SetNull();
  if (error)
    *error = outcome.description(static_cast<size_t>(kMaxDepth));
  return false;
}

}  // namespace quillon
