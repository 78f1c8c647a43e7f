/*
 * Builds the table of class objects once, on the first call of foundation(), and implements the
 * value objects whose isa() answers from that table. The same first call gives NSObject its basic
 * getters and registers the archive factories, so both exist as soon as a class has been asked
 * for. A factory makes an empty object, and initWithCoder then fills it. The initWithCoder methods
 * check the decoded values before they write a field, so on false the object keeps its former
 * contents.
 */
#include "platform/objc/Foundation.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/objc/Class.h"
#include "platform/objc/Runtime.h"

namespace objc {

namespace {

// A superclass has to be defined before its subclasses: f starts zeroed, so a wrong order would
// pass nullptr and silently make a root class. Code that runs in here must not call foundation(),
// because entering the initialization of its static again is undefined behavior.
FoundationClasses makeFoundation() {
  FoundationClasses f{};
  f.NSObject = defineClass("NSObject", nullptr, [] { return std::make_shared<Object>(); });
  auto sub = [](const char* name, Class* super) { return defineClass(name, super, nullptr); };
  f.NSNull = sub("NSNull", f.NSObject);
  f.NSString = sub("NSString", f.NSObject);
  f.NSMutableString = sub("NSMutableString", f.NSString);
  f.NSAttributedString = sub("NSAttributedString", f.NSObject);
  f.NSMutableAttributedString = sub("NSMutableAttributedString", f.NSAttributedString);
  f.NSValue = sub("NSValue", f.NSObject);
  f.NSNumber = sub("NSNumber", f.NSValue);
  f.NSDecimalNumber = sub("NSDecimalNumber", f.NSNumber);
  f.NSData = sub("NSData", f.NSObject);
  f.NSMutableData = sub("NSMutableData", f.NSData);
  f.NSDate = sub("NSDate", f.NSObject);
  f.NSURL = sub("NSURL", f.NSObject);
  f.NSArray = sub("NSArray", f.NSObject);
  f.NSMutableArray = sub("NSMutableArray", f.NSArray);
  f.NSDictionary = sub("NSDictionary", f.NSObject);
  f.NSMutableDictionary = sub("NSMutableDictionary", f.NSDictionary);
  f.NSSet = sub("NSSet", f.NSObject);
  f.NSMutableSet = sub("NSMutableSet", f.NSSet);
  f.NSBlock = sub("NSBlock", f.NSObject);

  // NSObject's declared properties (from its protocol), all read-only.
  Class* root = f.NSObject;
  // Declares the property and installs its getter under one name, so valueForKey() finds the
  // method by the plain key. root is captured by value, as a pointer to the class.
  auto getter = [root](const char* name, const char* attrs, const char* enc, Imp imp) {
    root->addProperty(name, attrs);
    root->addMethod(sel_registerName(name), enc, std::move(imp));
  };
  // In "Q16@0:8" the result is an unsigned 64-bit integer, the arguments take 16 bytes, the
  // receiver sits at offset 0 and the selector at 8. The call to self.hash() is virtual, so one
  // getter on NSObject serves subclasses that hash their contents.
  getter("hash", "TQ,R", "Q16@0:8",
         [](Object& self, Args) { return ns::Value(static_cast<uint64_t>(self.hash())); });
  getter("superclass", "T#,R", "#16@0:8",
         [](Object& self, Args) { return classValue(self.isa()->superclass()); });
  getter("description", "T@\"NSString\",R,C", "@16@0:8",
         [](Object& self, Args) { return ns::Value(self.description()); });
  getter("debugDescription", "T@\"NSString\",R,C", "@16@0:8",
         [](Object& self, Args) { return ns::Value(self.description()); });

  auto reg = [](const char* name, std::function<std::shared_ptr<ns::Object>()> make) {
    ns::KeyedArchiver::registerClass(name, std::move(make));
  };
  reg("NSURL", [] { return std::make_shared<URL>(); });
  reg("NSSet", [] { return std::make_shared<Set>(); });
  // The archive holds only the members, not the mutability. The factory therefore sets the flag
  // beforehand, and Set::initWithCoder carries it over.
  reg("NSMutableSet", [] { return std::make_shared<Set>(std::vector<ns::Value>{}, true); });
  reg("NSValue", [] { return std::make_shared<BoxedValue>(); });
  reg("NSDecimalNumber", [] { return std::make_shared<DecimalNumber>(); });
  return f;
}

// The cast matters: a negative char passed to isxdigit is undefined behavior.
bool isHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

// The local static is initialized once even when threads race for the first call; later calls
// return the same table.
const FoundationClasses& foundation() {
  static const FoundationClasses f = makeFoundation();
  return f;
}

Class* Object::objcClass() {
  return foundation().NSObject;
}

Class* Object::isa() const {
  return foundation().NSObject;
}

// Goes through the virtual isa(), so a mutable Set answers "NSMutableSet" without an override of
// its own.
std::string Object::className() const {
  return isa()->name();
}

// URL

std::shared_ptr<URL> URL::URLWithString(std::string_view text) {
  if (text.empty())
    return nullptr;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The range tests come first, so a zero byte never reaches strchr, which would match it with
    // the terminator of the list.
    if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c))
      return nullptr;
    // The length test guards both look-ahead reads. "%20" passes with i + 2 = 2 below size 3;
    // "a%2" fails because i + 2 = 3 reaches the end.
    if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])))
      return nullptr;
  }
  auto url = std::make_shared<URL>();
  url->text_ = std::string(text);
  return url;
}

Class* URL::isa() const {
  return foundation().NSURL;
}

// Compares the text byte for byte, without normalizing: URLs that differ only in the case of the
// scheme are unequal.
bool URL::isEqual(const ns::Object& other) const {
  auto* o = dynamic_cast<const URL*>(&other);
  return o && o->text_ == text_;
}

uint64_t URL::hash() const {
  return std::hash<std::string>()(text_);
}

void URL::encodeWithCoder(ns::Coder& coder) const {
  coder.encodeValue(text_, "NS.relative");
}

bool URL::initWithCoder(const ns::Coder& coder) {
  const auto& v = coder.decodeValue("NS.relative");
  // URLWithString serves only as the validity check here, and its result is dropped. An archived
  // text has to meet the same rules as a new one.
  if (!v.isString() || !URLWithString(v.string()))
    return false;
  text_ = v.string();
  return true;
}

// Set

Set::Set(std::vector<ns::Value> members, bool isMutable) : mutable_(isMutable) {
  members_.reserve(members.size());
  for (auto& m : members) {
    // Compares with the members accepted so far, so the first of several equal values stays: 1,
    // nil, 2, 1 becomes 1, 2. The scan makes construction quadratic in the number of members.
    if (!m.isNil() && !containsObject(m))
      members_.push_back(std::move(m));
  }
}

bool Set::containsObject(const ns::Value& v) const {
  for (const auto& m : members_) {
    if (m == v)
      return true;
  }
  return false;
}

Class* Set::isa() const {
  return mutable_ ? foundation().NSMutableSet : foundation().NSSet;
}

bool Set::isEqual(const ns::Object& other) const {
  auto* o = dynamic_cast<const Set*>(&other);
  // Members are distinct, so with equal counts it is enough to look in one direction. Order and
  // mutability don't count, which agrees with a hash made from the count alone.
  if (!o || o->members_.size() != members_.size())
    return false;
  for (const auto& m : members_) {
    if (!o->containsObject(m))
      return false;
  }
  return true;
}

void Set::encodeWithCoder(ns::Coder& coder) const {
  coder.encodeValue(ns::Value::array(members_), "NS.objects");
}

bool Set::initWithCoder(const ns::Coder& coder) {
  const auto& v = coder.decodeValue("NS.objects");
  if (!v.isArray())
    return false;
  // The assignment replaces the flag together with the members, so the present one is passed on.
  // Going through the constructor also removes nils and duplicates from the archived list.
  bool m = mutable_;
  *this = Set(v.items(), m);
  return true;
}

// BoxedValue

std::shared_ptr<BoxedValue> BoxedValue::pointer(const void* p) {
  // Stores the address itself in native byte order; the pointee is neither copied nor owned.
  std::string bytes(sizeof p, '\0');
  std::memcpy(bytes.data(), &p, sizeof p);
  return make("^v", std::move(bytes));
}

void* BoxedValue::pointerValue() const {
  // Type and bytes can come from a caller or an archive in any combination, so the size is checked
  // before the copy. A boxed null pointer also answers nullptr.
  if (type_ != "^v" || bytes_.size() != sizeof(void*))
    return nullptr;
  void* p = nullptr;
  std::memcpy(&p, bytes_.data(), sizeof p);
  return p;
}

Class* BoxedValue::isa() const {
  return foundation().NSValue;
}

// Compares representations, not numbers: a boxed 0.0 and -0.0 differ in their bytes and are
// unequal.
bool BoxedValue::isEqual(const ns::Object& other) const {
  auto* o = dynamic_cast<const BoxedValue*>(&other);
  return o && o->type_ == type_ && o->bytes_ == bytes_;
}

// The type is left out, which is allowed: equal values have equal bytes, and the same bytes under
// another type merely collide.
uint64_t BoxedValue::hash() const {
  return std::hash<std::string>()(bytes_);
}

void BoxedValue::encodeWithCoder(ns::Coder& coder) const {
  coder.encodeValue(type_, "NS.type");
  coder.encodeValue(ns::Value::data(bytes_), "NS.bytes");
}

bool BoxedValue::initWithCoder(const ns::Coder& coder) {
  const auto& t = coder.decodeValue("NS.type");
  const auto& b = coder.decodeValue("NS.bytes");
  if (!t.isString() || !b.isData())
    return false;
  type_ = t.string();
  bytes_ = b.dataValue();
  return true;
}

// DecimalNumber

std::shared_ptr<DecimalNumber> DecimalNumber::decimalNumberWithString(std::string_view s) {
  // Parsing stops at the first character that doesn't fit, and the rest is ignored: "12abc" gives
  // "12". As a full example, " -12.50e1" collects "12" and "50" with exponent 1; digits "1250" and
  // point 3 become "125" and point 3, so the result is "-125".
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
    ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    negative = s[i++] == '-';
  std::string intDigits, fracDigits;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
    intDigits += s[i++];
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
      fracDigits += s[i++];
  }
  // One side of the point may be missing, as in ".5" or "5.", but not both.
  if (intDigits.empty() && fracDigits.empty())
    return nullptr;
  long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    // Reads ahead with its own index, so an "e" without digits after it, as in "12e+", leaves the
    // exponent at 0 and the number valid.
    size_t j = i + 1;
    bool expNeg = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-'))
      expNeg = s[j++] == '-';
    if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
      // The bound is tested before each step, so exponent stays at or below 999999 and can't
      // overflow a long.
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])) && exponent < 100000)
        exponent = exponent * 10 + (s[j++] - '0');
      if (expNeg)
        exponent = -exponent;
    }
  }
  // Canonical text: digits with the point moved by the exponent, no
  // superfluous zeros.
  std::string digits = intDigits + fracDigits;
  // point counts the digits before the decimal point and may be negative or exceed the length.
  // "12.5e-3" has digits "125" and point 2 - 3 = -1, which gives "0.0125".
  long point = static_cast<long>(intDigits.size()) + exponent;
  size_t lead = digits.find_first_not_of('0');
  auto d = std::make_shared<DecimalNumber>();
  // Zero leaves before the sign and range are looked at, so "-0.00" and "0e99999" both give "0".
  if (lead == std::string::npos) {
    d->text_ = "0";
    return d;
  }
  digits.erase(0, lead);
  // Each leading zero removed moves the point one place left; trailing zeros don't affect it.
  // "0.050" goes from "0050" with point 1 to "5" with point -1, which is "0.05".
  point -= static_cast<long>(lead);
  size_t trail = digits.find_last_not_of('0');
  digits.erase(trail + 1);
  // Also limits the zeros padded on below to 400.
  if (point > 400 || point < -400)  // beyond any decimal the platform keeps
    return nullptr;
  std::string text;
  if (point <= 0) {
    text = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    text = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    text = digits.substr(0, static_cast<size_t>(point)) + "." +
           digits.substr(static_cast<size_t>(point));
  }
  d->text_ = negative ? "-" + text : text;
  return d;
}

std::shared_ptr<DecimalNumber> DecimalNumber::fromNumber(const ns::Value& number) {
  if (!number.isNumber())
    return nullptr;
  // Both branches end in the parser, so the result has canonical text like any other. Booleans are
  // spelled out as "1" or "0" instead of using their stringValue().
  if (number.isFloating() && !std::isfinite(number.doubleValue()))
    return nullptr;
  return decimalNumberWithString(number.isBool() ? (number.boolValue() ? "1" : "0")
                                                 : number.stringValue());
}

double DecimalNumber::doubleValue() const {
  return ns::textDoubleValue(text_);
}

// Reads the text and not doubleValue(), since a double can't hold every integer above 2^53.
int64_t DecimalNumber::longLongValue() const {
  return ns::textLongLongValue(text_);
}

Class* DecimalNumber::isa() const {
  return foundation().NSDecimalNumber;
}

// Comparing text is enough because the parser gives equal numbers equal text: "1.50" and "1.5" are
// both kept as "1.5".
bool DecimalNumber::isEqual(const ns::Object& other) const {
  auto* o = dynamic_cast<const DecimalNumber*>(&other);
  return o && o->text_ == text_;
}

// Hashes as a plain number does, so the decimal "3" and the integer 3 share a hash. Decimals that
// round to the same double collide, which is harmless.
uint64_t DecimalNumber::hash() const {
  return hashOf(ns::Value(doubleValue()));
}

void DecimalNumber::encodeWithCoder(ns::Coder& coder) const {
  coder.encodeValue(text_, "NS.decimal");
}

bool DecimalNumber::initWithCoder(const ns::Coder& coder) {
  const auto& v = coder.decodeValue("NS.decimal");
  // Parses the archived text again, so one that isn't canonical is normalized before it is stored.
  auto d = v.isString() ? decimalNumberWithString(v.string()) : nullptr;
  if (!d)
    return false;
  text_ = d->text_;
  return true;
}

// AttributedString, Block

Class* AttributedString::isa() const {
  return mutable_ ? foundation().NSMutableAttributedString : foundation().NSAttributedString;
}

bool AttributedString::isEqual(const ns::Object& other) const {
  auto* o = dynamic_cast<const AttributedString*>(&other);
  return o && o->text_ == text_;
}

Class* Block::isa() const {
  return foundation().NSBlock;
}

}  // namespace objc
