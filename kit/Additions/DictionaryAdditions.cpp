/*
 * Reads entries of loosely typed dictionaries, such as decoded JSON, as the type the caller wants.
 * The getters fetch the entry first and then choose by its kind: numbers are used directly, text
 * is interpreted by numberFromText() where a number is wanted, and other kinds give the caller's
 * default. The NULLKey functions instead replace only missing or null entries and leave the rest
 * unconverted. One function writes a value as JSON text.
 */
#include "kit/Additions/DictionaryAdditions.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/foundation/JSON.h"

namespace ov::dict {

namespace {

// The entry, or nil when the receiver is not a dictionary or lacks the key.
const ns::Value& entry(const ns::Value& dict, std::string_view key) {
  return dict[key];
}

std::string lowercased(const std::string& text) {
  std::string out;
  // The root locale keeps the result independent of the user's language: under Turkish rules "NIL"
  // would not become "nil".
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

// Shared body of the typed getters.
template <class T, class Accessor>
T typedValue(const ns::Value& dict, std::string_view key, T defaultValue, Accessor accessor) {
  const ns::Value& v = entry(dict, key);
  if (v.isNumber())
    return accessor(v);
  if (v.isString()) {
    ns::Value n = numberFromText(v);
    // Text that means null gives zero or false, not the default: for an int with default 5, "12"
    // gives 12, "null" gives 0 and a missing key gives 5.
    return n.isNil() ? T{} : accessor(n);
  }
  return defaultValue;
}

}  // namespace

ns::Value objectForNULLKey(const ns::Value& dict, std::string_view key) {
  if (!dict.isDictionary())
    return ns::Value();
  const ns::Value& v = entry(dict, key);
  // A missing or null entry becomes empty text, while a receiver that is no dictionary has already
  // answered nil.
  return v.isNilOrNull() ? ns::Value("") : v;
}

ns::Value valueForNULLKey(const ns::Value& dict, std::string_view key) {
  return objectForNULLKey(dict, key);
}

// The default stands in for missing or null entries only; it is not used when the receiver is no
// dictionary.
ns::Value objectForNULLKey(const ns::Value& dict,
                           std::string_view key,
                           const ns::Value& defaultValue) {
  if (!dict.isDictionary())
    return ns::Value();
  const ns::Value& v = entry(dict, key);
  return v.isNilOrNull() ? defaultValue : v;
}

ns::Value valueForNULLKey(const ns::Value& dict,
                          std::string_view key,
                          const ns::Value& defaultValue) {
  return objectForNULLKey(dict, key, defaultValue);
}

std::string stringValueForKey(const ns::Value& dict,
                              std::string_view key,
                              const std::string& defaultValue) {
  const ns::Value& v = entry(dict, key);
  if (v.isString())
    return v.string();
  // Numbers are turned into text; null, arrays and dictionaries fall to the default.
  if (v.isNumber())
    return v.description();
  return defaultValue;
}

ns::Value numverValueForKey(const ns::Value& dict,
                            std::string_view key,
                            const ns::Value& defaultValue) {
  const ns::Value& v = entry(dict, key);
  if (v.isNumber())
    return v;
  // The default is not applied to text, so "null" answers nil here.
  if (v.isString())
    return numberFromText(v);
  return defaultValue;
}

ns::Value numberFromText(const ns::Value& value) {
  if (value.isNumber())
    return value;
  if (!value.isString())
    return ns::Value();
  const std::string lower = lowercased(value.string());
  // Words are tested before digits, in any letter case, so "YES" gives true.
  if (lower == "true" || lower == "yes")
    return ns::Value(true);
  if (lower == "false" || lower == "no")
    return ns::Value(false);
  if (lower == "nil" || lower == "null")
    return ns::Value();
  // A dot selects the floating-point reading: "1.5" goes there, while "15" and even "1e3" take the
  // integer path.
  if (value.string().find('.') != std::string::npos)
    return ns::Value(ns::textDoubleValue(value.string()));
  return ns::Value(ns::textLongLongValue(value.string()));
}

// Stamps out one getter per type. Each passes typedValue() a small function calling the accessor
// named, so the order of checks stays in one place.
#define OV_TYPED_GETTER(Name, Type, Accessor)                                 \
  Type Name(const ns::Value& dict, std::string_view key, Type defaultValue) { \
    return typedValue<Type>(dict, key, defaultValue,                          \
                            [](const ns::Value& n) { return n.Accessor(); }); \
  }

OV_TYPED_GETTER(boolValueForKey, bool, boolValue)
OV_TYPED_GETTER(charValueForKey, int8_t, charValue)
OV_TYPED_GETTER(unsignedCharValueForKey, uint8_t, unsignedCharValue)
OV_TYPED_GETTER(shortValueForKey, int16_t, shortValue)
OV_TYPED_GETTER(unsignedShortValueForKey, uint16_t, unsignedShortValue)
OV_TYPED_GETTER(intValueForKey, int32_t, intValue)
OV_TYPED_GETTER(unsignedIntValueForKey, uint32_t, unsignedIntValue)
OV_TYPED_GETTER(longValueForKey, int64_t, longValue)
OV_TYPED_GETTER(unsignedLongValueForKey, uint64_t, unsignedLongValue)
OV_TYPED_GETTER(longLongValueForKey, int64_t, longLongValue)
OV_TYPED_GETTER(unsignedLongLongValueForKey, uint64_t, unsignedLongLongValue)
OV_TYPED_GETTER(floatValueForKey, float, floatValue)
OV_TYPED_GETTER(doubleValueForKey, double, doubleValue)
OV_TYPED_GETTER(integerValueForKey, int64_t, integerValue)
OV_TYPED_GETTER(unsignedIntegerValueForKey, uint64_t, unsignedIntegerValue)

#undef OV_TYPED_GETTER

std::string dictionaryToJSON(const ns::Value& dict) {
  ns::JSONWriteOptions options;
  options.pretty = true;
  auto text = ns::JSON::write(dict, options);
  // A failed write returns the error's description in place of JSON, so callers cannot tell the
  // two apart by type.
  if (!text.ok())
    return text.error().localizedDescription();
  return text->empty() ? "{}" : *text;
}

}  // namespace ov::dict
