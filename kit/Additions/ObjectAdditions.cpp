/*
 * Turns a value into text according to its kind, names its class, and parses JSON text back into a
 * value. objectToStr does the main work, handing data, arrays and dictionaries to their own
 * helpers. Failure shows in the result: nullopt for text, nil for parsing.
 */
#include "kit/Additions/ObjectAdditions.h"

#include "kit/Additions/ArrayAdditions.h"
#include "kit/Additions/DataAdditions.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Object.h"

namespace ov::obj {

namespace {

// Each byte as the character of the same value (the lenient 8-bit reading).
std::string bytesAsCharacters(const ns::Data& bytes) {
  std::string out;
  // A byte from 0x80 up takes two bytes in UTF-8, so twice the input is the upper bound.
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // The top two bits go into the lead byte and the low six into the next: 0xE9 becomes 0xC3
      // 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string className(const ns::Value& value) {
  if (value.isObject()) {
    auto object = value.objectValue();
    // A value of object kind may still hold a null pointer.
    return object ? object->className() : "nil";
  }
  return value.kindName();
}

bool isValid(const ns::Value& value) {
  return !value.isNilOrNull();
}

std::optional<std::string> objectToStr(const ns::Value& value) {
  switch (value.kind()) {
    case ns::ValueKind::Nil:
    case ns::ValueKind::Null:
      return std::nullopt;
    case ns::ValueKind::String:
      return value.string();
    case ns::ValueKind::Data: {
      auto text = ov::data::utf8String(value.dataValue());
      return text ? *text : bytesAsCharacters(value.dataValue());
    }
    case ns::ValueKind::Array:
      return ov::array::arrayToJson(value);
    case ns::ValueKind::Dictionary:
      return ov::dict::dictionaryToJSON(value);
    default:
      return value.description();
  }
}

std::optional<std::string> JSONRepresentation(const ns::Value& value) {
  return objectToStr(value);
}

ns::Value jsonValueDecoded(const ns::Value& value) {
  if (!value.isData() && !value.isString())
    return ns::Value();
  const std::string& text = value.isData() ? value.dataValue() : value.string();
  auto parsed = ns::JSON::parse(text);
  return parsed.ok() ? *parsed : ns::Value();
}

}  // namespace ov::obj
