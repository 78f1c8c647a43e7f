#pragma once
// Messaging, class tests and key-value coding over the class model, for
// model objects and for ns::Value alike.
//
// The class of a value: nil has none; NSNull, NSNumber, NSString, NSData,
// NSDate, NSArray and NSDictionary for the value kinds; an object its own
// class (objects that are not objc::Object are looked up by class name,
// else NSObject).
//
// Key-value coding finds a setter "setKey:" or, failing that, an instance
// variable "_key", "_isKey", "key" or "isKey" with typed access; a getter
// "getKey", "key" or "isKey", then the same instance variables. A key the
// class does not have is a no-op for writes and nil for reads (where the
// platform would raise), and so is nil written to a numeric property.

#include <cstdint>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/objc/Object.h"
#include "platform/objc/Selector.h"

namespace objc {

class Class;

Class* classOf(const ns::Value& value);
// isKindOfClass: / isMemberOfClass:; false for nil or Nil.
bool isKindOf(const ns::Value& value, const Class* cls);
bool isMemberOf(const ns::Value& value, const Class* cls);

// A class object as a value (nil for Nil), and back (nullptr when the value
// is not a class).
ns::Value classValue(Class* cls);
Class* classFromValue(const ns::Value& value);

// Sends a message; nil when the receiver does not respond.
ns::Value msgSend(Object& receiver, SEL sel, Args args = {});
ns::Value msgSend(Object& receiver, SEL sel, const ns::Value& arg);
bool respondsToSelector(const Object& receiver, SEL sel);

void setValueForKey(Object& object, std::string_view key, const ns::Value& value);
ns::Value valueForKey(const Object& object, std::string_view key);

// NSObject's hash of a value, consistent with ns::Value equality: equal
// numbers of any type hash alike, strings and data by bytes, arrays and
// dictionaries by count, objects through objc::Object::hash (else address).
uint64_t hashOf(const ns::Value& value);

}  // namespace objc
