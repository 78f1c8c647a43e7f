#pragma once
// JSON to model and model to JSON, for any object of the class model, driven
// by the per-class metadata of OVModelMeta.
//
// Every dictionary mapped into an object is first stored in it, as pretty
// JSON text, under the key "ov_orgData" (by key-value coding, so a class
// without that property simply does not keep it). Input of the wrong shape
// gives nil / false, or leaves a property unchanged; nothing throws.
//
// Numbers from text: "true" "YES" ... give YES, "false" "NO" ... give NO,
// "nil" "NULL" "(null)" "<null>" ... give no number; other text with a "."
// reads as a floating number (NaN and infinity give none), else as a 64-bit
// integer (NSString's reading: leading space and sign, stops at the first
// bad character, 0 when there are no digits).
// Dates from text, by length: 10 "yyyy-MM-dd", 19 "yyyy-MM-dd'T'HH:mm:ss"
// or "yyyy-MM-dd HH:mm:ss" (GMT), 20/24/25 "yyyy-MM-dd'T'HH:mm:ssZ", 30
// "EEE MMM dd HH:mm:ss Z yyyy"; other lengths give none. Dates are written
// as "yyyy-MM-dd'T'HH:mm:ssZ" in the device's time zone at the time of the
// call.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Coder.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"
#include "platform/objc/Object.h"

// The output dictionary handed to modelCustomTransformToDictionary:, which may
// edit it in place.
class OVDictionaryBox final : public objc::Object {
 public:
  explicit OVDictionaryBox(ns::Value d) : dict(std::move(d)) {}
  ns::Value dict;
};

// NSCoding through the mapping metadata: a model class deriving from it
// archives its mapped properties (and is registered with ns::KeyedArchiver by
// its class declaration).
class OVModelCoding : public ns::Coding {
 public:
  void encodeWithCoder(ns::Coder& coder) const override;
  bool initWithCoder(const ns::Coder& coder) override;
};

// A dictionary from a dictionary, JSON text (string) or JSON data; nil otherwise.
ns::Value OV_dictionaryWithJSON(const ns::Value& json);

// A new instance of `cls` (or of the class its modelCustomClassForDictionary:
// chooses) filled from the input; nullptr when the input is not a dictionary
// or the filling answers false.
std::shared_ptr<objc::Object> modelWithJSON(objc::Class* cls, const ns::Value& json);
std::shared_ptr<objc::Object> modelWithDictionary(objc::Class* cls, const ns::Value& dictionary);
template <class T>
std::shared_ptr<T> modelWithJSON(const ns::Value& json) {
  return std::dynamic_pointer_cast<T>(modelWithJSON(T::objcClass(), json));
}
template <class T>
std::shared_ptr<T> modelWithDictionary(const ns::Value& dictionary) {
  return std::dynamic_pointer_cast<T>(modelWithDictionary(T::objcClass(), dictionary));
}

bool modelSetWithJSON(objc::Object& self, const ns::Value& json);
bool modelSetWithDictionary(objc::Object& self, const ns::Value& dictionary);

// A JSON dictionary or array; nil when the object gives neither.
ns::Value modelToJSONObject(const objc::Object& self);
std::optional<ns::Data> modelToJSONData(const objc::Object& self);
std::optional<std::string> modelToJSONString(const objc::Object& self);

// A new instance with the same property values (objects shared). Values that
// are not models answer themselves.
ns::Value modelCopy(const ns::Value& self);
std::shared_ptr<objc::Object> modelCopy(const objc::Object& self);

void modelEncodeWithCoder(const objc::Object& self, ns::Coder* coder);
objc::Object& modelInitWithCoder(objc::Object& self, const ns::Coder* coder);

uint64_t modelHash(const objc::Object& self);
bool modelIsEqual(const objc::Object& self, const ns::Value& other);

// Arrays and dictionaries of models (collection additions).
ns::Value modelArrayWithClassJson(objc::Class* cls, const ns::Value& json);
ns::Value modelArrayWithClassArray(objc::Class* cls, const ns::Value& array);
ns::Value modelDictionaryWithClassJson(objc::Class* cls, const ns::Value& json);
ns::Value modelDictionaryWithClassDictionary(objc::Class* cls, const ns::Value& dictionary);
