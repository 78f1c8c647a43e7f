#pragma once
// The core's typed value: a text form and a kind tag. Every getter reads the
// text again, so a value read with another kind's getter converts through
// its text (int32 42 read as double gives 42.0).

#include <rapidjson/fwd.h>

#include <cstdint>
#include <string>

#include "im/storage/QXJsonString.h"

struct sqlite3_stmt;

namespace quillon {

// The compact RapidJSON writer every JSON output of the core goes through.
using QXJsonWriter = rapidjson::Writer<rapidjson::StringBuffer,
                                       rapidjson::UTF8<char>,
                                       rapidjson::UTF8<char>,
                                       rapidjson::CrtAllocator,
                                       0>;

class QXAttributeValue {
 public:
  enum Type : int32_t {
    BOOL = 0,
    INT32 = 5,
    UINT32 = 6,
    INT64 = 7,
    FLOAT = 9,
    DOUBLE = 10,
    STRING = 11,
    JSONSTRING = 13,
  };

  // An empty text of the string kind (containers need a default value).
  QXAttributeValue() : type_(STRING) {}
  explicit QXAttributeValue(bool v) { setValue(v); }
  explicit QXAttributeValue(int32_t v) { setValue(v); }
  explicit QXAttributeValue(uint32_t v) { setValue(v); }
  explicit QXAttributeValue(int64_t v) { setValue(v); }
  explicit QXAttributeValue(float v) { setValue(v); }
  explicit QXAttributeValue(double v) { setValue(v); }
  explicit QXAttributeValue(const std::string& v) { setValue(v); }
  explicit QXAttributeValue(const char* v) { setValue(v); }
  explicit QXAttributeValue(const QXJsonString& v) { setValue(v); }
  QXAttributeValue(const QXAttributeValue&) = default;
  QXAttributeValue& operator=(const QXAttributeValue&) = default;

  Type type() const { return type_; }
  bool isBool() const { return type_ == BOOL; }
  bool isInt32() const { return type_ == INT32; }
  bool isUInt32() const { return type_ == UINT32; }
  bool isInt64() const { return type_ == INT64; }
  bool isFloat() const { return type_ == FLOAT; }
  bool isDouble() const { return type_ == DOUBLE; }
  bool isString() const { return type_ == STRING; }
  bool isJsonString() const { return type_ == JSONSTRING; }

  // Each replaces text and kind together.
  void setValue(bool v) { set(toString(v), BOOL); }
  void setValue(int32_t v) { set(toString(v), INT32); }
  void setValue(uint32_t v) { set(toString(v), UINT32); }
  void setValue(int64_t v) { set(toString(v), INT64); }
  void setValue(float v) { set(toString(v), FLOAT); }
  void setValue(double v) { set(toString(v), DOUBLE); }
  void setValue(const std::string& v) { set(v, STRING); }
  void setValue(const char* v) { set(v ? std::string(v) : std::string(), STRING); }
  void setValue(const QXJsonString& v) { set(v.str(), JSONSTRING); }

  // Getters never look at the kind.
  bool boolValue() const { return parseBool(text_); }
  int32_t int32Value() const { return parseInt32(text_); }
  uint32_t uint32Value() const { return parseUInt32(text_); }
  int64_t int64Value() const { return parseInt64(text_); }
  float floatValue() const { return parseFloat(text_); }
  double doubleValue() const { return parseDouble(text_); }
  const std::string& stringValue() const { return text_; }
  QXJsonString jsonStringValue() const { return QXJsonString(text_); }

  // Writes the value as one JSON value; false without a writer.
  bool writeJson(QXJsonWriter* writer) const;
  // Binds the value to a statement parameter (1-based); true when SQLite
  // accepts it, false without a statement.
  bool bindToStatement(sqlite3_stmt* statement, int index) const;

  // Text forms: "1"/"0", decimal integers, and floating values in the
  // default stream form (six significant digits: 3.14159, 1e+06, 1e-05).
  static std::string toString(bool v);
  static std::string toString(int32_t v);
  static std::string toString(uint32_t v);
  static std::string toString(int64_t v);
  static std::string toString(uint64_t v);
  static std::string toString(float v);
  static std::string toString(double v);

  // Readers: skip leading white space, read the leading decimal number of
  // the type and stop at the first character that cannot continue it; 0
  // (false) when the text does not start with one. Out-of-range integers
  // are clamped to the type's range.
  static bool parseBool(const std::string& text);
  static int32_t parseInt32(const std::string& text);
  static uint32_t parseUInt32(const std::string& text);
  static int64_t parseInt64(const std::string& text);
  static uint64_t parseUInt64(const std::string& text);
  static float parseFloat(const std::string& text);
  static double parseDouble(const std::string& text);

 private:
  void set(const std::string& text, Type type) {
    text_ = text;
    type_ = type;
  }

  std::string text_;
  Type type_ = STRING;
};

// The JSON text of one value, for REST parameters.
std::string jsonText(const QXAttributeValue& value);

}  // namespace quillon
