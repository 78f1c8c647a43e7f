#pragma once
// Null-safe reads of reply dictionaries. JSON nulls (NSNull) count as missing
// entries; the object getters answer "" for them, the typed getters the
// caller's default, and numeric text is read as a number.
//
// Receivers that are not dictionaries (nil, NSNull, anything else) answer
// nil from the object getters and the default from the others.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace ov::dict {

// The entry, or "" when it is missing or NSNull.
ns::Value objectForNULLKey(const ns::Value& dict, std::string_view key);
ns::Value valueForNULLKey(const ns::Value& dict, std::string_view key);
// The entry, or `defaultValue` when it is missing or NSNull.
ns::Value objectForNULLKey(const ns::Value& dict,
                           std::string_view key,
                           const ns::Value& defaultValue);
ns::Value valueForNULLKey(const ns::Value& dict,
                          std::string_view key,
                          const ns::Value& defaultValue);

// A string entry as it is, a number entry's text, otherwise the default.
std::string stringValueForKey(const ns::Value& dict,
                              std::string_view key,
                              const std::string& defaultValue);
// A number entry as it is, a string entry through numberFromText (nil when it
// holds no number), otherwise the default.
ns::Value numverValueForKey(const ns::Value& dict,
                            std::string_view key,
                            const ns::Value& defaultValue);

// The number a value stands for: a number itself; for text (compared
// lower-cased) "true"/"yes" YES, "false"/"no" NO, "nil"/"null" no number, text
// holding "." its double reading, any other text its integer reading (no
// digits read as 0). nil, NSNull and other kinds give no number (nil).
ns::Value numberFromText(const ns::Value& value);

// Typed getters: missing, NSNull or non-number non-string entries give the
// default; numbers convert as NSNumber does; strings go through
// numberFromText, and text that holds no number gives 0 (not the default).
bool boolValueForKey(const ns::Value& dict, std::string_view key, bool defaultValue);
int8_t charValueForKey(const ns::Value& dict, std::string_view key, int8_t defaultValue);
uint8_t unsignedCharValueForKey(const ns::Value& dict, std::string_view key, uint8_t defaultValue);
int16_t shortValueForKey(const ns::Value& dict, std::string_view key, int16_t defaultValue);
uint16_t unsignedShortValueForKey(const ns::Value& dict,
                                  std::string_view key,
                                  uint16_t defaultValue);
int32_t intValueForKey(const ns::Value& dict, std::string_view key, int32_t defaultValue);
uint32_t unsignedIntValueForKey(const ns::Value& dict, std::string_view key, uint32_t defaultValue);
int64_t longValueForKey(const ns::Value& dict, std::string_view key, int64_t defaultValue);
uint64_t unsignedLongValueForKey(const ns::Value& dict,
                                 std::string_view key,
                                 uint64_t defaultValue);
int64_t longLongValueForKey(const ns::Value& dict, std::string_view key, int64_t defaultValue);
uint64_t unsignedLongLongValueForKey(const ns::Value& dict,
                                     std::string_view key,
                                     uint64_t defaultValue);
float floatValueForKey(const ns::Value& dict, std::string_view key, float defaultValue);
double doubleValueForKey(const ns::Value& dict, std::string_view key, double defaultValue);
int64_t integerValueForKey(const ns::Value& dict, std::string_view key, int64_t defaultValue);
uint64_t unsignedIntegerValueForKey(const ns::Value& dict,
                                    std::string_view key,
                                    uint64_t defaultValue);

// Pretty-printed JSON text of the dictionary (the platform's pretty form).
// A value that cannot be written answers the error's description instead.
std::string dictionaryToJSON(const ns::Value& dict);

}  // namespace ov::dict
