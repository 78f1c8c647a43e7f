#pragma once
// Any value as text, class names, the null test and JSON parsing.
//
// The null object's own answers (count 0, objectAtIndex: nil, objectForKey:
// nil, length 0, boolValue NO, writes ignored) are those of ns::Value itself
// for nil and NSNull.

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace ov::obj {

// "NSNull", "NSNumber", "NSString", "NSData", "NSDate", "NSArray",
// "NSDictionary", an object's own class name; "nil" for no object.
std::string className(const ns::Value& value);
// NO for nil and NSNull, YES for every other value.
bool isValid(const ns::Value& value);
// The value as text: nil and NSNull give nullopt; a string itself; data its
// UTF-8 text, or (not valid UTF-8) each byte as one character; an array its
// compact JSON, a dictionary its pretty JSON; anything else its description.
std::optional<std::string> objectToStr(const ns::Value& value);
std::optional<std::string> JSONRepresentation(const ns::Value& value);
// The JSON array or dictionary parsed from data or a string; nil for other
// values and for text that is not JSON.
ns::Value jsonValueDecoded(const ns::Value& value);

}  // namespace ov::obj
