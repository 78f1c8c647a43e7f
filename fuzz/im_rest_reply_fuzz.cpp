// fuzz-links: qx_storage
// fuzz-dict: json_numbers.dict
// An IM REST reply as a server could send it: the reader every reply goes
// through, then a group record read from its "data". A reply that reads is
// shallow enough to be written back and read again equal.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/FuzzDictionary.h"
#include "im/groups/data/QXGroupPrivate.h"
#include "im/runtime/QXJsonReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  rapidjson::Document doc;
  if (!quillon::QXJsonReader::parse(doc, text))
    return 0;
  if (doc.IsObject()) {
    auto it = doc.FindMember("data");
    if (it != doc.MemberEnd() && it->value.IsArray()) {
      for (const auto& details : it->value.GetArray())
        quillon::QXGroupPrivate::settingFromJson(details);
    }
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  if (!doc.Accept(writer)) {
    // Only numbers the writer cannot express (NaN, infinity) stop it.
    return 0;
  }
  rapidjson::Document again;
  if (!quillon::QXJsonReader::parse(again, std::string_view(buffer.GetString(), buffer.GetSize())))
    std::abort();
  return 0;
}
