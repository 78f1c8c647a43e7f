#pragma once
// ns::Value: the dynamic object values of the platform (NSNull, NSNumber,
// NSString, NSData, NSDate, NSArray, NSDictionary and any other object).
//
// - Kinds: nil (no object), null (the NSNull singleton), number, string
//   (UTF-8), data (bytes), date (seconds since 1970), array, dictionary
//   (string keys kept sorted by byte order, so every output is
//   deterministic) and object (std::shared_ptr<ns::Object>).
// - Numbers keep their C type (NumberType, objCType()) and convert like
//   NSNumber: C conversions between widths, numeric equality across types.
// - Messages to nil and null answer nil / 0 / "" / false and writes to them
//   are ignored, as with NSNull's null-safe additions; reading a missing key
//   or an index out of range answers nil.
// - Copies are cheap: strings, data and containers share immutable storage
//   and are copied on the first write through a shared handle.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Utf16.h"

namespace ns {

namespace detail {
struct ValueAccess;
}

enum class ValueKind : uint8_t { Nil, Null, Number, String, Data, Date, Array, Dictionary, Object };

// The C type a number was made from. objCType() gives NSNumber's type char:
// Bool 'B', Int8 'c', UInt8 'C', Int16 's', UInt16 'S', Int32 'i', UInt32 'I',
// Int64 'q', UInt64 'Q', Float 'f', Double 'd'.
enum class NumberType : uint8_t {
  Bool,
  Int8,
  UInt8,
  Int16,
  UInt16,
  Int32,
  UInt32,
  Int64,
  UInt64,
  Float,
  Double
};

char objCTypeOf(NumberType t);

class Value {
 public:
  using Kind = ValueKind;
  using Array = std::vector<Value>;
  using Entry = std::pair<std::string, Value>;
  using Dictionary = std::vector<Entry>;  // sorted by key, keys unique

  Value() noexcept {}
  Value(std::nullptr_t) noexcept {}
  Value(bool b) noexcept : kind_(Kind::Number), ntype_(NumberType::Bool) { s_.i = b ? 1 : 0; }
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  Value(T v) noexcept : kind_(Kind::Number), ntype_(integerType<T>()) {
    if constexpr (std::is_signed_v<T>) {
      s_.i = v;
    } else {
      s_.u = v;
    }
  }
  Value(float f) noexcept : kind_(Kind::Number), ntype_(NumberType::Float) { s_.d = f; }
  Value(double d) noexcept : kind_(Kind::Number), ntype_(NumberType::Double) { s_.d = d; }
  // A null pointer makes nil.
  Value(const char* s);
  Value(char* s) : Value(static_cast<const char*>(s)) {}
  Value(std::string s);
  Value(std::string_view s);
  template <class T, std::enable_if_t<std::is_base_of_v<Object, T>, int> = 0>
  Value(std::shared_ptr<T> obj) : Value(std::shared_ptr<Object>(std::move(obj)), 0) {}
  // No other pointer turns into a bool by accident.
  template <class T>
  Value(T*) = delete;

  static Value null() noexcept;
  static Value data(ns::Data bytes);
  static Value date(double secondsSince1970) noexcept;
  // A number of an explicit C type (the value converted to that type).
  static Value number(NumberType type, double v);
  static Value numberFromInt64(NumberType type, int64_t v);
  static Value numberFromUInt64(NumberType type, uint64_t v);
  static Value array(std::initializer_list<Value> items = {});
  static Value array(Array items);
  // Later duplicates of a key win; entries whose value is nil are left out.
  static Value dict(std::initializer_list<Entry> entries = {});
  static Value dict(Dictionary entries);
  // dictionaryWithObjectsAndKeys: semantics: the entries up to, not
  // including, the first one whose value is nil.
  static Value dictUntilNil(std::initializer_list<Entry> entries);

  Kind kind() const noexcept { return kind_; }
  bool isNil() const noexcept { return kind_ == Kind::Nil; }
  bool isNull() const noexcept { return kind_ == Kind::Null; }
  // nil or NSNull: "no value" in a reply.
  bool isNilOrNull() const noexcept { return kind_ == Kind::Nil || kind_ == Kind::Null; }
  bool isNumber() const noexcept { return kind_ == Kind::Number; }
  bool isBool() const noexcept { return isNumber() && ntype_ == NumberType::Bool; }
  bool isInteger() const noexcept;   // a number of any integer type (bool included)
  bool isFloating() const noexcept;  // a float or double number
  bool isString() const noexcept { return kind_ == Kind::String; }
  bool isData() const noexcept { return kind_ == Kind::Data; }
  bool isDate() const noexcept { return kind_ == Kind::Date; }
  bool isArray() const noexcept { return kind_ == Kind::Array; }
  bool isDictionary() const noexcept { return kind_ == Kind::Dictionary; }
  bool isObject() const noexcept { return kind_ == Kind::Object; }
  // Name of the kind for messages: "nil", "NSNull", "NSNumber", "NSString"...
  const char* kindName() const noexcept;

  // Numbers only; a non-number answers Int64 / 0.
  NumberType numberType() const noexcept { return isNumber() ? ntype_ : NumberType::Int64; }
  char objCType() const noexcept { return isNumber() ? objCTypeOf(ntype_) : 0; }

  // Number readers (NSNumber accessors). Numbers convert as C does between
  // widths (a double out of range saturates first); strings read their text as
  // NSString does (leading white space skipped, reading stops at the first
  // character that does not fit; intValue and longLongValue clamp on
  // overflow); every other kind answers 0.
  bool boolValue() const noexcept;
  int8_t charValue() const noexcept { return static_cast<int8_t>(longLongValue()); }
  uint8_t unsignedCharValue() const noexcept {
    return static_cast<uint8_t>(unsignedLongLongValue());
  }
  int16_t shortValue() const noexcept { return static_cast<int16_t>(longLongValue()); }
  uint16_t unsignedShortValue() const noexcept {
    return static_cast<uint16_t>(unsignedLongLongValue());
  }
  int32_t intValue() const noexcept;
  uint32_t unsignedIntValue() const noexcept {
    return static_cast<uint32_t>(unsignedLongLongValue());
  }
  int64_t longValue() const noexcept { return longLongValue(); }
  uint64_t unsignedLongValue() const noexcept { return unsignedLongLongValue(); }
  int64_t longLongValue() const noexcept;
  uint64_t unsignedLongLongValue() const noexcept;
  int64_t integerValue() const noexcept { return longLongValue(); }
  uint64_t unsignedIntegerValue() const noexcept { return unsignedLongLongValue(); }
  float floatValue() const noexcept { return static_cast<float>(doubleValue()); }
  double doubleValue() const noexcept;

  // Text: a string answers itself, a number its NSNumber text (integers in
  // plain digits, bools "1"/"0", floating numbers in their shortest
  // round-trip form, in exponent form only below 1e-4 or from 1e17 up, as
  // "%g" would switch); every other kind "".
  std::string stringValue() const;
  // "%@": like stringValue, plus "(null)" for nil, "<null>" for NSNull,
  // "<0a1b2c3d 4e>" for data, "2015-09-04 00:12:21 +0000" for dates, the
  // object's description, and the property-list style of NSArray/NSDictionary
  // descriptions (4-space indent, "key = value;" lines, quoted when needed).
  std::string description() const;

  // The stored text (empty for other kinds).
  const std::string& string() const noexcept;
  // The stored bytes (empty for other kinds).
  const ns::Data& dataValue() const noexcept;
  // Seconds since 1970 of a date (0 for other kinds).
  double dateValue() const noexcept { return kind_ == Kind::Date ? s_.d : 0; }
  std::shared_ptr<Object> objectValue() const;
  template <class T>
  std::shared_ptr<T> objectAs() const {
    return std::dynamic_pointer_cast<T>(objectValue());
  }

  // Element count of an array or dictionary; 0 otherwise.
  size_t count() const noexcept;
  // String length in UTF-16 code units, data length in bytes; 0 otherwise.
  size_t length() const noexcept;

  // Dictionary entry, or nil (missing key, or not a dictionary).
  const Value& operator[](std::string_view key) const noexcept;
  const Value& operator[](const char* key) const noexcept {
    return (*this)[std::string_view(key ? key : "")];
  }
  const Value& operator[](const std::string& key) const noexcept {
    return (*this)[std::string_view(key)];
  }
  bool contains(std::string_view key) const noexcept;
  // Array element, or nil (index out of range, or not an array).
  const Value& at(size_t index) const noexcept;

  // The elements / entries; empty for other kinds.
  const Array& items() const noexcept;
  const Dictionary& entries() const noexcept;
  std::vector<std::string> keys() const;

  // Mutation. Ignored (answering false) when the value is not of the right
  // kind, as messages to NSNull are; storage shared with copies is copied first.
  // Setting nil removes the key.
  bool set(std::string_view key, Value v);
  bool remove(std::string_view key);
  // Pointer to the entry for in-place edits of nested values; nullptr when absent.
  Value* find(std::string_view key);
  bool push(Value v);
  bool insert(size_t index, Value v);  // index <= count()
  bool removeAt(size_t index);
  bool setAt(size_t index, Value v);
  Value* atMutable(size_t index);
  // Adds every entry of `other` (a dictionary), replacing same keys.
  bool merge(const Value& other);

  // isEqual: semantics. Numbers compare by value across types (1 == 1.0 ==
  // true); strings and data by bytes; containers element by element; objects
  // through Object::isEqual; nil equals only nil, NSNull only NSNull.
  bool operator==(const Value& o) const noexcept;
  // Numbers by value, strings and data by bytes, dates by time; other pairs
  // are unordered (answer equivalent only when equal).
  std::partial_ordering compare(const Value& o) const noexcept;

  // Whether this value and `o` share the same storage (for tests).
  bool sharesStorageWith(const Value& o) const noexcept { return heap_ && heap_ == o.heap_; }

 private:
  Value(std::shared_ptr<Object> obj, int);
  template <class T>
  static constexpr NumberType integerType() {
    if constexpr (std::is_signed_v<T>) {
      if constexpr (sizeof(T) == 1)
        return NumberType::Int8;
      else if constexpr (sizeof(T) == 2)
        return NumberType::Int16;
      else if constexpr (sizeof(T) == 4)
        return NumberType::Int32;
      else
        return NumberType::Int64;
    } else {
      if constexpr (sizeof(T) == 1)
        return NumberType::UInt8;
      else if constexpr (sizeof(T) == 2)
        return NumberType::UInt16;
      else if constexpr (sizeof(T) == 4)
        return NumberType::UInt32;
      else
        return NumberType::UInt64;
    }
  }
  template <class T>
  T& mut();
  Array* mutableArray();
  Dictionary* mutableDictionary();
  bool isUnsignedNumber() const noexcept;

  Kind kind_ = Kind::Nil;
  NumberType ntype_ = NumberType::Int64;
  union Scalar {
    int64_t i;
    uint64_t u;
    double d;
  } s_{0};
  // String: std::string, Data: ns::Data, Array: Array, Dictionary: Dictionary,
  // Object: ns::Object.
  std::shared_ptr<void> heap_;

  friend struct detail::ValueAccess;
};

// NSString's text readings, shared with the kit's number-text rules.
int64_t textLongLongValue(std::string_view text) noexcept;  // clamps to int64
int32_t textIntValue(std::string_view text) noexcept;       // clamps to int32
double textDoubleValue(std::string_view text) noexcept;
bool textBoolValue(std::string_view text) noexcept;
// NSNumber's text of a double / float (see Value::stringValue).
std::string formatDouble(double d);
std::string formatFloat(float f);

}  // namespace ns
