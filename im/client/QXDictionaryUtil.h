#pragma once
// Reads values from a dictionary parsed from JSON without failing on a
// missing dictionary, a missing key or NSNull: those give "", 0 or nil.
// Numbers and digit texts both convert to numbers; other kinds give 0.

#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

class QXDictionaryUtil {
 public:
  // A text as it is, a number's text form; "" otherwise.
  static std::string safeStringValueForKey(const ns::Value& dictionary, const std::string& key);
  static int64_t safeIntegerValueForKey(const ns::Value& dictionary, const std::string& key);
  static int32_t safeIntValueForKey(const ns::Value& dictionary, const std::string& key);
  static int64_t safeLongLongValueForKey(const ns::Value& dictionary, const std::string& key);
  static double safeDoubleValueForKey(const ns::Value& dictionary, const std::string& key);
  // The value; nil for NSNull.
  static ns::Value safeObjectForKey(const ns::Value& dictionary, const std::string& key);
};
