#pragma once
// The Foundation classes in their hierarchy, and the small value objects that
// ns::Value does not cover itself (NSURL, NSSet, NSValue, NSDecimalNumber,
// NSAttributedString, blocks). Registered on first use of foundation() or of
// any class of the model.
//
//   NSObject
//     NSNull  NSString < NSMutableString  NSAttributedString < NSMutableAttributedString
//     NSValue < NSNumber < NSDecimalNumber  NSData < NSMutableData  NSDate  NSURL
//     NSArray < NSMutableArray  NSDictionary < NSMutableDictionary  NSSet < NSMutableSet
//     NSBlock
//
// The value objects are immutable after creation and archive through
// ns::KeyedArchiver under their class names.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Coder.h"
#include "platform/foundation/Value.h"
#include "platform/objc/Object.h"

namespace objc {

struct FoundationClasses {
  Class* NSObject;
  Class* NSNull;
  Class* NSString;
  Class* NSMutableString;
  Class* NSAttributedString;
  Class* NSMutableAttributedString;
  Class* NSValue;
  Class* NSNumber;
  Class* NSDecimalNumber;
  Class* NSData;
  Class* NSMutableData;
  Class* NSDate;
  Class* NSURL;
  Class* NSArray;
  Class* NSMutableArray;
  Class* NSDictionary;
  Class* NSMutableDictionary;
  Class* NSSet;
  Class* NSMutableSet;
  Class* NSBlock;
};

const FoundationClasses& foundation();

// NSURL: an absolute or relative URL text of URL characters.
class URL final : public Object, public ns::Coding {
 public:
  // nullptr when the text is empty or holds characters a URL cannot
  // (white space, controls, non-ASCII, "\"<>\\^`{|}", a "%" not followed by
  // two hex digits).
  static std::shared_ptr<URL> URLWithString(std::string_view text);

  const std::string& absoluteString() const { return text_; }

  Class* isa() const override;
  std::string description() const override { return text_; }
  bool isEqual(const ns::Object& other) const override;
  uint64_t hash() const override;
  void encodeWithCoder(ns::Coder& coder) const override;
  bool initWithCoder(const ns::Coder& coder) override;

  URL() = default;

 private:
  std::string text_;
};

// NSSet / NSMutableSet: distinct members (by value equality), in insertion order.
class Set final : public Object, public ns::Coding {
 public:
  explicit Set(std::vector<ns::Value> members = {}, bool isMutable = false);
  static std::shared_ptr<Set> make(std::vector<ns::Value> members, bool isMutable = false) {
    return std::make_shared<Set>(std::move(members), isMutable);
  }

  const std::vector<ns::Value>& allObjects() const { return members_; }
  size_t count() const { return members_.size(); }
  bool containsObject(const ns::Value& v) const;
  bool isMutable() const { return mutable_; }

  Class* isa() const override;
  bool isEqual(const ns::Object& other) const override;
  uint64_t hash() const override { return members_.size(); }
  void encodeWithCoder(ns::Coder& coder) const override;
  bool initWithCoder(const ns::Coder& coder) override;

 private:
  std::vector<ns::Value> members_;
  bool mutable_ = false;
};

// NSValue: bytes of a C value with their type encoding ("{CGPoint=dd}", "^v").
class BoxedValue final : public Object, public ns::Coding {
 public:
  BoxedValue() = default;
  BoxedValue(std::string objCType, std::string bytes)
      : type_(std::move(objCType)), bytes_(std::move(bytes)) {}
  static std::shared_ptr<BoxedValue> make(std::string objCType, std::string bytes) {
    return std::make_shared<BoxedValue>(std::move(objCType), std::move(bytes));
  }
  // valueWithPointer: ("^v").
  static std::shared_ptr<BoxedValue> pointer(const void* p);

  const std::string& objCType() const { return type_; }
  const std::string& bytes() const { return bytes_; }
  // The pointer of a "^v" value; nullptr otherwise.
  void* pointerValue() const;

  Class* isa() const override;
  bool isEqual(const ns::Object& other) const override;
  uint64_t hash() const override;
  void encodeWithCoder(ns::Coder& coder) const override;
  bool initWithCoder(const ns::Coder& coder) override;

 private:
  std::string type_;
  std::string bytes_;
};

// NSDecimalNumber, kept as its decimal text ("-12.50" -> "-12.5").
class DecimalNumber final : public Object, public ns::Coding {
 public:
  DecimalNumber() = default;
  // decimalNumberWithString: reads an optional sign, digits with one ".", and
  // an exponent, from the start of the text after white space; nullptr when
  // there is no number there (the platform's NaN).
  static std::shared_ptr<DecimalNumber> decimalNumberWithString(std::string_view text);
  // A number's decimal value; nullptr for NaN, infinities and non-numbers.
  static std::shared_ptr<DecimalNumber> fromNumber(const ns::Value& number);

  const std::string& stringValue() const { return text_; }
  double doubleValue() const;
  int64_t longLongValue() const;  // of the text, as NSString reads it

  Class* isa() const override;
  std::string description() const override { return text_; }
  bool isEqual(const ns::Object& other) const override;
  uint64_t hash() const override;
  void encodeWithCoder(ns::Coder& coder) const override;
  bool initWithCoder(const ns::Coder& coder) override;

 private:
  std::string text_ = "0";
};

// NSAttributedString / NSMutableAttributedString, reduced to the plain text.
class AttributedString final : public Object {
 public:
  explicit AttributedString(std::string text = {}, bool isMutable = false)
      : text_(std::move(text)), mutable_(isMutable) {}
  const std::string& string() const { return text_; }
  Class* isa() const override;
  std::string description() const override { return text_; }
  bool isEqual(const ns::Object& other) const override;

 private:
  std::string text_;
  bool mutable_ = false;
};

// A block: a callable object (instances of NSBlock).
class Block final : public Object {
 public:
  using Function = std::function<ns::Value(Args)>;
  explicit Block(Function f = {}) : fn_(std::move(f)) {}
  static std::shared_ptr<Block> make(Function f) { return std::make_shared<Block>(std::move(f)); }
  ns::Value operator()(Args args = {}) const { return fn_ ? fn_(args) : ns::Value(); }
  Class* isa() const override;

 private:
  Function fn_;
};

}  // namespace objc
