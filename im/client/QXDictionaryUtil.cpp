/*
 * Looks up a key in an ns::Value and converts what it finds, leaving number conversion and missing
 * entries to ns::Value itself; only the text and object getters check the kind first.
 */
#include "im/client/QXDictionaryUtil.h"

std::string QXDictionaryUtil::safeStringValueForKey(const ns::Value& dictionary,
                                                    const std::string& key) {
  const ns::Value& v = dictionary[key];
  // The kind is checked before converting, so a container or NSNull gives "" whatever its
  // stringValue would be.
  return v.isString() || v.isNumber() ? v.stringValue() : std::string();
}

int64_t QXDictionaryUtil::safeIntegerValueForKey(const ns::Value& dictionary,
                                                 const std::string& key) {
  return dictionary[key].integerValue();
}

int32_t QXDictionaryUtil::safeIntValueForKey(const ns::Value& dictionary, const std::string& key) {
  return dictionary[key].intValue();
}

int64_t QXDictionaryUtil::safeLongLongValueForKey(const ns::Value& dictionary,
                                                  const std::string& key) {
  return dictionary[key].longLongValue();
}

double QXDictionaryUtil::safeDoubleValueForKey(const ns::Value& dictionary,
                                               const std::string& key) {
  return dictionary[key].doubleValue();
}

ns::Value QXDictionaryUtil::safeObjectForKey(const ns::Value& dictionary, const std::string& key) {
  const ns::Value& v = dictionary[key];
  // Folding NSNull into nil leaves callers a single "no value" case to test.
  return v.isNull() ? ns::Value() : v;
}
