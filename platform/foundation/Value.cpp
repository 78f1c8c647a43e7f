/*
 * Implements a value whose kind is chosen at run time: a kind tag, a scalar kept inline for
 * numbers and dates, and a shared heap payload for text, bytes, containers and objects. Readers
 * convert where they can and otherwise return zero, an empty container or a nil value, so lookups
 * can be chained without checks. Dictionaries are vectors sorted by key without duplicates; the
 * factories establish that order, and lookup, insertion and equality rely on it. Copies share
 * their payload, and each editing method first makes its own copy of a payload that is shared.
 * Text is turned into numbers by free functions that the numeric readers call.
 */
#include "platform/foundation/Value.h"

#include "platform/foundation/QuotedText.h"
#include "platform/foundation/ValueAccess.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <ctime>
#include <limits>

namespace ns {
namespace {

// Accessors that return references fall back to these shared constants when the kind does not
// match or a key or index is missing.
const std::string kEmptyString;
const Value::Array kEmptyArray;
const Value::Dictionary kEmptyDictionary;
const Value kNil;

// Bool belongs here because its value is read through the signed member. False covers floating
// types as well as unsigned ones, so a caller looking for unsigned must rule out floats itself.
bool isSignedType(NumberType t) {
  switch (t) {
    case NumberType::Bool:
    case NumberType::Int8:
    case NumberType::Int16:
    case NumberType::Int32:
    case NumberType::Int64:
      return true;
    default:
      return false;
  }
}

bool isFloatType(NumberType t) {
  return t == NumberType::Float || t == NumberType::Double;
}

// double -> int64 without undefined behaviour: saturates, NaN gives 0.
int64_t saturatingInt64(double d) {
  // NaN fails every ordered comparison, so without this test it would reach the cast below, which
  // is undefined for it.
  if (std::isnan(d))
    return 0;
  // The literal rounds up to 2^63 as a double, so >= stops the first double that does not fit; the
  // next one down, 2^63 - 1024, converts exactly.
  if (d >= 9223372036854775807.0)
    return INT64_MAX;
  if (d <= -9223372036854775808.0)
    return INT64_MIN;
  return static_cast<int64_t>(d);
}

// Negative input goes through the signed conversion and wraps, so -1.0 gives 18446744073709551615.
// NaN gives 0, and values from 2^64 upwards saturate.
uint64_t saturatingUInt64(double d) {
  if (std::isnan(d))
    return 0;
  if (d < 0)
    return static_cast<uint64_t>(saturatingInt64(d));
  if (d >= 18446744073709551615.0)
    return UINT64_MAX;
  return static_cast<uint64_t>(d);
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Returns t.size() for blank or empty text, so callers must check the index before reading a
// character.
size_t skipSpace(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && isSpace(t[i]))
    ++i;
  return i;
}

// Puts entries into strictly ascending key order, which findKey's binary search depends on. Input
// already in that order costs one pass and no moves.
void normalize(Value::Dictionary& d) {
  if (d.size() < 2)
    return;
  bool sortedUnique = true;
  for (size_t i = 1; i < d.size(); ++i) {
    if (!(d[i - 1].first < d[i].first)) {
      sortedUnique = false;
      break;
    }
  }
  if (sortedUnique)
    return;
  // The sort must be stable, or "later" would mean nothing among equal keys. For example b:1, a:2,
  // b:3 sorts to a:2, b:1, b:3 and is then compacted to a:2, b:3.
  std::stable_sort(d.begin(), d.end(),
                   [](const Value::Entry& a, const Value::Entry& b) { return a.first < b.first; });
  // w counts the entries kept so far; d[0..w) is always sorted and free of duplicates.
  size_t w = 0;
  for (size_t i = 0; i < d.size(); ++i) {
    if (w > 0 && d[w - 1].first == d[i].first) {
      d[w - 1].second = std::move(d[i].second);  // the later entry wins
    } else {
      // Skips moving an entry onto itself, which could leave its key empty.
      if (w != i)
        d[w] = std::move(d[i]);
      ++w;
    }
  }
  d.resize(w);
}

Value::Dictionary::const_iterator findKey(const Value::Dictionary& d, std::string_view key) {
  // lower_bound gives the first key not less than the wanted one, which may be a different key,
  // hence the equality test after it.
  auto it = std::lower_bound(d.begin(), d.end(), key,
                             [](const Value::Entry& e, std::string_view k) { return e.first < k; });
  if (it != d.end() && it->first == key)
    return it;
  return d.end();
}

// Characters that may stand unquoted in a property-list style description.
bool needsQuotes(std::string_view s) {
  // An empty string needs quotes to be visible at all.
  if (s.empty())
    return true;
  // Bytes outside ASCII and signs such as '-' are not in the plain set, so a nested -5 is printed
  // in quotes while a nested 5 is not.
  for (unsigned char c : s) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '.' || c == '$' || c == '/' || c == ':';
    if (!plain)
      return true;
  }
  return false;
}

void appendQuoted(std::string& out, std::string_view s) {
  if (!needsQuotes(s)) {
    out.append(s);
    return;
  }
  appendQuotedText(out, s);
}

// NSArray/NSDictionary description: a nested container starts with its own
// indentation after the "key = " or list indentation, leaves are quoted when
// they hold characters outside the plain set.
void describe(const Value& v, std::string& out, int level, bool nested) {
  std::string pad(static_cast<size_t>(level) * 4, ' ');
  std::string inner(static_cast<size_t>(level + 1) * 4, ' ');
  switch (v.kind()) {
    case ValueKind::Array: {
      // The parent has already written its own inner indentation, so this adds to it: a container
      // inside a top-level one opens after 4 + 4 = 8 spaces, while its closing bracket gets only
      // 4.
      if (nested)
        out += pad;
      out += "(\n";
      const auto& items = v.items();
      for (size_t i = 0; i < items.size(); ++i) {
        out += inner;
        describe(items[i], out, level + 1, true);
        // Array items are separated, so the last has no comma; dictionary entries below each end
        // with a semicolon, the last included.
        out += i + 1 < items.size() ? ",\n" : "\n";
      }
      out += pad + ")";
      break;
    }
    case ValueKind::Dictionary: {
      if (nested)
        out += pad;
      out += "{\n";
      for (const auto& [k, val] : v.entries()) {
        out += inner;
        appendQuoted(out, k);
        out += " = ";
        describe(val, out, level + 1, true);
        out += ";\n";
      }
      out += pad + "}";
      break;
    }
    default:
      // Only nested leaves are quoted; a string described on its own comes out unchanged.
      // Containers never get here, so description() does not lead back into this function for the
      // same value.
      if (nested) {
        appendQuoted(out, v.description());
      } else {
        out += v.description();
      }
  }
}

// Writes the fewest digits that read back to the same number, in fixed notation for decimal
// exponents from -4 to 16 and in scientific notation otherwise.
std::string formatShortest(double d, bool isFloat) {
  if (std::isnan(d))
    return "nan";
  if (std::isinf(d))
    return d < 0 ? "-inf" : "inf";
  if (d == 0)
    return std::signbit(d) ? "-0" : "0";
  char buf[64];
  // A float must be narrowed back before formatting: 0.1f gives "0.1", whereas its double value
  // would need many more digits to read back exactly.
  auto sci = isFloat ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(d),
                                     std::chars_format::scientific)
                     : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(sci.ptr - buf));
  size_t e = s.find('e');
  int exp = 0;
  // from_chars does not accept a leading '+', so it is stepped over; a '-' is left for it to read.
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exp);
  // 1e16 is written as 10000000000000000 and 1e17 as 1e+17; 0.0001 stays fixed and 0.00001 becomes
  // 1e-05. Checking the range first also keeps the fixed form short enough for buf. The result is
  // copied here because s only views buf.
  if (exp < -4 || exp >= 17)
    return std::string(s);
  auto fix = isFloat ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(d),
                                     std::chars_format::fixed)
                     : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, fix.ptr);
}

}  // namespace

char objCTypeOf(NumberType t) {
  // Indexed by the enumerator's numeric value without a range check, so the order here must match
  // NumberType, and a new type needs its own entry.
  static constexpr char kTypes[] = {'B', 'c', 'C', 's', 'S', 'i', 'I', 'q', 'Q', 'f', 'd'};
  return kTypes[static_cast<size_t>(t)];
}

// ---- text readings ----

int64_t textLongLongValue(std::string_view t) noexcept {
  // Reads blanks, one optional sign and then digits up to the first other character: " -12abc"
  // gives -12, and text without digits gives 0.
  size_t i = skipSpace(t);
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-'))
    neg = t[i++] == '-';
  uint64_t acc = 0;
  // The negative range reaches one further than the positive one, so the limit on the magnitude
  // depends on the sign.
  const uint64_t limit = neg ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  bool overflow = false;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    unsigned digit = static_cast<unsigned>(t[i] - '0');
    // Asks whether acc * 10 + digit would pass the limit without computing it. With acc =
    // 922337203685477580 and the positive limit, digit 7 still fits but digit 8 gives a quotient
    // ending in 579 and counts as overflow.
    if (overflow || acc > (limit - digit) / 10) {
      overflow = true;
      continue;
    }
    acc = acc * 10 + digit;
  }
  if (overflow)
    return neg ? INT64_MIN : INT64_MAX;
  // Negating in unsigned arithmetic keeps a magnitude of 2^63 well defined; it becomes INT64_MIN.
  return neg ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
}

int32_t textIntValue(std::string_view t) noexcept {
  int64_t v = textLongLongValue(t);
  // Text out of range is clamped, so "4294967297" gives 2147483647.
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

double textDoubleValue(std::string_view t) noexcept {
  size_t i = skipSpace(t);
  bool neg = false;
  if (i < t.size() && t[i] == '+') {
    ++i;
  } else if (i < t.size() && t[i] == '-') {
    neg = true;
    ++i;
  }
  // The sign was consumed above because from_chars rejects '+'. It would accept a '-' of its own,
  // so without this test "--5" would read as 5.
  if (i >= t.size() || t[i] == '-' || t[i] == '+')
    return 0;
  double d = 0;
  auto r = std::from_chars(t.data() + i, t.data() + t.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves d untouched on range errors; follow strtod instead.
    bool tiny = false;
    // Only the matched text up to r.ptr is searched, so an 'e' in whatever follows the number has
    // no effect. "1e-999" gives 0 and "1e999" gives infinity.
    for (const char* p = t.data() + i; p < r.ptr; ++p) {
      if (*p == 'e' || *p == 'E') {
        tiny = p + 1 < r.ptr && p[1] == '-';
        break;
      }
    }
    d = tiny ? 0.0 : HUGE_VAL;
  } else if (r.ec != std::errc()) {
    return 0;
  }
  return neg ? -d : d;
}

bool textBoolValue(std::string_view t) noexcept {
  // After blanks, one sign and leading zeros, a single character decides: "007" and "yes" are
  // true, while "0.5" is false because the '.' is what remains after the zero.
  size_t i = skipSpace(t);
  if (i < t.size() && (t[i] == '+' || t[i] == '-'))
    ++i;
  while (i < t.size() && t[i] == '0')
    ++i;
  if (i >= t.size())
    return false;
  char c = t[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::string formatDouble(double d) {
  return formatShortest(d, false);
}
std::string formatFloat(float f) {
  return formatShortest(f, true);
}

// ---- construction ----

Value::Value(const char* s) {
  // A null pointer leaves the value as default construction made it, the same state as kNil,
  // rather than an empty string.
  if (s) {
    kind_ = Kind::String;
    heap_ = std::make_shared<std::string>(s);
  }
}

Value::Value(std::string s)
    : kind_(Kind::String), heap_(std::make_shared<std::string>(std::move(s))) {}

Value::Value(std::string_view s) : kind_(Kind::String), heap_(std::make_shared<std::string>(s)) {}

// The pointer is stored as exactly Object*, since heap_ forgets the type and the readers cast it
// straight back to Object. A null pointer never yields kind Object, so those readers can
// dereference without a check.
Value::Value(std::shared_ptr<Object> obj, int) {
  if (obj) {
    kind_ = Kind::Object;
    heap_ = std::move(obj);
  }
}

Value Value::null() noexcept {
  Value v;
  v.kind_ = Kind::Null;
  return v;
}

Value Value::data(ns::Data bytes) {
  Value v;
  v.kind_ = Kind::Data;
  v.heap_ = std::make_shared<ns::Data>(std::move(bytes));
  return v;
}

Value Value::date(double secondsSince1970) noexcept {
  Value v;
  v.kind_ = Kind::Date;
  v.s_.d = secondsSince1970;
  return v;
}

// The cast selects the constructor and with it the stored number type. Values too large for the
// type keep their low bits, so 300 as UInt8 becomes 44; Bool tests for nonzero instead.
Value Value::numberFromInt64(NumberType type, int64_t x) {
  switch (type) {
    case NumberType::Bool:
      return Value(x != 0);
    case NumberType::Int8:
      return Value(static_cast<int8_t>(x));
    case NumberType::UInt8:
      return Value(static_cast<uint8_t>(x));
    case NumberType::Int16:
      return Value(static_cast<int16_t>(x));
    case NumberType::UInt16:
      return Value(static_cast<uint16_t>(x));
    case NumberType::Int32:
      return Value(static_cast<int32_t>(x));
    case NumberType::UInt32:
      return Value(static_cast<uint32_t>(x));
    case NumberType::Int64:
      return Value(x);
    case NumberType::UInt64:
      return Value(static_cast<uint64_t>(x));
    case NumberType::Float:
      return Value(static_cast<float>(x));
    case NumberType::Double:
      return Value(static_cast<double>(x));
  }
  return Value(x);
}

// UInt64, Float and Double are handled before the signed cast, which would turn values from 2^63
// upwards negative. The narrower types keep only low bits, which the cast leaves intact.
Value Value::numberFromUInt64(NumberType type, uint64_t x) {
  if (type == NumberType::UInt64)
    return Value(x);
  if (type == NumberType::Float)
    return Value(static_cast<float>(x));
  if (type == NumberType::Double)
    return Value(static_cast<double>(x));
  if (type == NumberType::Bool)
    return Value(x != 0);
  return numberFromInt64(type, static_cast<int64_t>(x));
}

Value Value::number(NumberType type, double x) {
  if (type == NumberType::Float)
    return Value(static_cast<float>(x));
  if (type == NumberType::Double)
    return Value(x);
  // Tested on the double itself, so 0.5 is true; going through an integer would make it 0.
  if (type == NumberType::Bool)
    return Value(x != 0);
  if (type == NumberType::UInt64)
    return Value(saturatingUInt64(x));
  // Saturates to int64 first and then narrows by wrapping: 300.7 as UInt8 becomes 300 and then 44.
  return numberFromInt64(type, saturatingInt64(x));
}

Value Value::array(std::initializer_list<Value> items) {
  return array(Array(items));
}

Value Value::array(Array items) {
  Value v;
  v.kind_ = Kind::Array;
  v.heap_ = std::make_shared<Array>(std::move(items));
  return v;
}

Value Value::dict(std::initializer_list<Entry> entries) {
  return dict(Dictionary(entries));
}

Value Value::dict(Dictionary entries) {
  // Nil entries go before duplicates are resolved, so a:1 followed by a:nil keeps a:1 instead of
  // losing the key.
  std::erase_if(entries, [](const Entry& e) { return e.second.isNil(); });
  normalize(entries);
  Value v;
  v.kind_ = Kind::Dictionary;
  v.heap_ = std::make_shared<Dictionary>(std::move(entries));
  return v;
}

// Skips both the nil filter and the sort, so the caller must pass strictly ascending, unique keys
// without nil values; with any other order, lookups would miss keys that are present.
Value detail::ValueAccess::sortedDict(Value::Dictionary entries) {
  Value v;
  v.kind_ = ValueKind::Dictionary;
  v.heap_ = std::make_shared<Value::Dictionary>(std::move(entries));
  return v;
}

// Stops at the first nil value and drops everything after it: a:1, b:nil, c:3 gives only a, where
// dict would keep a and c.
Value Value::dictUntilNil(std::initializer_list<Entry> entries) {
  Dictionary d;
  for (const auto& e : entries) {
    if (e.second.isNil())
      break;
    d.push_back(e);
  }
  return dict(std::move(d));
}

// ---- kinds and numbers ----

bool Value::isInteger() const noexcept {
  return isNumber() && !isFloatType(ntype_);
}
bool Value::isFloating() const noexcept {
  return isNumber() && isFloatType(ntype_);
}
bool Value::isUnsignedNumber() const noexcept {
  return isNumber() && !isFloatType(ntype_) && !isSignedType(ntype_);
}

const char* Value::kindName() const noexcept {
  switch (kind_) {
    case Kind::Nil:
      return "nil";
    case Kind::Null:
      return "NSNull";
    case Kind::Number:
      return "NSNumber";
    case Kind::String:
      return "NSString";
    case Kind::Data:
      return "NSData";
    case Kind::Date:
      return "NSDate";
    case Kind::Array:
      return "NSArray";
    case Kind::Dictionary:
      return "NSDictionary";
    case Kind::Object:
      return "NSObject";
  }
  return "?";
}

bool Value::boolValue() const noexcept {
  if (isNumber())
    return isFloatType(ntype_) ? s_.d != 0 : s_.i != 0;
  if (isString())
    return textBoolValue(string());
  return false;
}

// Text is clamped to the int32 range, but numbers keep their low 32 bits: the number 4294967297
// gives 1.
int32_t Value::intValue() const noexcept {
  if (isString())
    return textIntValue(string());
  return static_cast<int32_t>(longLongValue());
}

int64_t Value::longLongValue() const noexcept {
  if (isNumber()) {
    if (isFloatType(ntype_))
      return saturatingInt64(s_.d);
    return s_.i;  // unsigned values wrap, as the C conversion does
  }
  if (isString())
    return textLongLongValue(string());
  return 0;
}

uint64_t Value::unsignedLongLongValue() const noexcept {
  if (isNumber()) {
    if (isFloatType(ntype_))
      return saturatingUInt64(s_.d);
    return s_.u;
  }
  // Text is parsed as signed, so "-1" wraps to 18446744073709551615 and digits beyond INT64_MAX
  // stop there.
  if (isString())
    return static_cast<uint64_t>(textLongLongValue(string()));
  return 0;
}

double Value::doubleValue() const noexcept {
  if (isNumber()) {
    if (isFloatType(ntype_))
      return s_.d;
    if (isSignedType(ntype_))
      return static_cast<double>(s_.i);
    // Unsigned types must be read through the unsigned member, or a UInt64 from 2^63 upwards would
    // come out negative.
    return static_cast<double>(s_.u);
  }
  if (isString())
    return textDoubleValue(string());
  return 0;
}

std::string Value::stringValue() const {
  if (isString())
    return string();
  if (!isNumber())
    return {};
  switch (ntype_) {
    case NumberType::Bool:
      return s_.i ? "1" : "0";
    case NumberType::Float:
      // Floats are held as double; narrowing here lets the formatter choose the shortest digits
      // for a float.
      return formatFloat(static_cast<float>(s_.d));
    case NumberType::Double:
      return formatDouble(s_.d);
    default:
      return isSignedType(ntype_) ? std::to_string(s_.i) : std::to_string(s_.u);
  }
}

std::string Value::description() const {
  switch (kind_) {
    case Kind::Nil:
      return "(null)";
    case Kind::Null:
      return "<null>";
    case Kind::Number:
    case Kind::String:
      return stringValue();
    case Kind::Data: {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto& d = dataValue();
      std::string out = "<";
      for (size_t i = 0; i < d.size(); ++i) {
        // A space goes before every fourth byte except the first, so the bytes 1 to 5 print as
        // <01020304 05>.
        if (i > 0 && i % 4 == 0)
          out += ' ';
        // Without the unsigned cast, a byte from 0x80 upwards could be negative and index outside
        // kHex.
        auto b = static_cast<unsigned char>(d[i]);
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
      return out + ">";
    }
    case Kind::Date: {
      // Rounds down rather than towards zero, so times before 1970 fall in the right second: -0.5
      // prints as 1969-12-31 23:59:59.
      double whole = std::floor(s_.d);
      std::time_t t = static_cast<std::time_t>(whole);
      std::tm tm{};
      gmtime_r(&t, &tm);
      char buf[64];
      std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
      return buf;
    }
    case Kind::Array:
    case Kind::Dictionary: {
      std::string out;
      describe(*this, out, 0, false);
      return out;
    }
    case Kind::Object:
      return static_cast<const Object*>(heap_.get())->description();
  }
  return {};
}

// The reference points into the shared payload and does not keep it alive; any other kind yields
// the shared empty string.
const std::string& Value::string() const noexcept {
  return isString() ? *static_cast<const std::string*>(heap_.get()) : kEmptyString;
}

const ns::Data& Value::dataValue() const noexcept {
  return isData() ? *static_cast<const ns::Data*>(heap_.get()) : kEmptyString;
}

std::shared_ptr<Object> Value::objectValue() const {
  if (!isObject())
    return nullptr;
  return std::static_pointer_cast<Object>(heap_);
}

// ---- collections ----

size_t Value::count() const noexcept {
  if (isArray())
    return items().size();
  if (isDictionary())
    return entries().size();
  return 0;
}

// Strings are measured in UTF-16 units by scanning the whole text on each call, so a character
// above U+FFFF counts as 2. Data is measured in bytes.
size_t Value::length() const noexcept {
  if (isString())
    return utf16Length(string());
  if (isData())
    return dataValue().size();
  return 0;
}

const Value::Array& Value::items() const noexcept {
  return isArray() ? *static_cast<const Array*>(heap_.get()) : kEmptyArray;
}

const Value::Dictionary& Value::entries() const noexcept {
  return isDictionary() ? *static_cast<const Dictionary*>(heap_.get()) : kEmptyDictionary;
}

// A missing key, or a value that is no dictionary, yields kNil, whose own lookups yield kNil
// again; v["a"]["b"] therefore works when "a" is absent.
const Value& Value::operator[](std::string_view key) const noexcept {
  const auto& d = entries();
  auto it = findKey(d, key);
  return it == d.end() ? kNil : it->second;
}

bool Value::contains(std::string_view key) const noexcept {
  const auto& d = entries();
  return findKey(d, key) != d.end();
}

const Value& Value::at(size_t index) const noexcept {
  const auto& a = items();
  return index < a.size() ? a[index] : kNil;
}

std::vector<std::string> Value::keys() const {
  std::vector<std::string> out;
  out.reserve(entries().size());
  for (const auto& e : entries())
    out.push_back(e.first);
  return out;
}

template <class T>
T& Value::mut() {
  // Copy on write: a payload with other owners is cloned before it is changed. The caller must
  // have checked that the kind matches T, as the cast cannot. The clone is shallow, so nested
  // values go on sharing their payloads until they are edited themselves.
  if (heap_.use_count() != 1)
    heap_ = std::make_shared<T>(*static_cast<const T*>(heap_.get()));
  return *static_cast<T*>(heap_.get());
}

// Copy the value only after finishing with this pointer: a copy made in between shares the
// payload, and writes through the pointer would show in both.
Value::Array* Value::mutableArray() {
  return isArray() ? &mut<Array>() : nullptr;
}
// Edits made through this pointer must keep the keys sorted and unique, because nothing normalizes
// them afterwards.
Value::Dictionary* Value::mutableDictionary() {
  return isDictionary() ? &mut<Dictionary>() : nullptr;
}

bool Value::set(std::string_view key, Value v) {
  if (!isDictionary())
    return false;
  // Setting nil removes the key and reports true even when the key was absent.
  if (v.isNil())
    return remove(key), true;
  // The payload is made unique before the search, so that the iterator belongs to the vector that
  // is modified.
  Dictionary& d = mut<Dictionary>();
  auto it = std::lower_bound(d.begin(), d.end(), key,
                             [](const Entry& e, std::string_view k) { return e.first < k; });
  if (it != d.end() && it->first == key) {
    it->second = std::move(v);
  } else {
    // Inserting at the lower bound keeps the keys in order without sorting again.
    d.insert(it, Entry(std::string(key), std::move(v)));
  }
  return true;
}

bool Value::remove(std::string_view key) {
  // Checked before mut, so a missing key does not cause a shared payload to be cloned.
  if (!contains(key))
    return false;
  Dictionary& d = mut<Dictionary>();
  // The search runs again on the vector mut returned, since a clone has its own storage; the
  // offset turns findKey's const iterator into a mutable one.
  d.erase(d.begin() + (findKey(d, key) - d.cbegin()));
  return true;
}

// The pointer lasts until entries are added or removed. Assigning nil through it leaves the key in
// place, unlike set.
Value* Value::find(std::string_view key) {
  if (!contains(key))
    return nullptr;
  Dictionary& d = mut<Dictionary>();
  return &d[static_cast<size_t>(findKey(d, key) - d.cbegin())].second;
}

// Nil is stored like any other element here; only dictionaries treat it as absence.
bool Value::push(Value v) {
  Array* a = mutableArray();
  if (!a)
    return false;
  a->push_back(std::move(v));
  return true;
}

bool Value::insert(size_t index, Value v) {
  // An index equal to the size is allowed and appends.
  if (!isArray() || index > items().size())
    return false;
  Array& a = mut<Array>();
  a.insert(a.begin() + static_cast<ptrdiff_t>(index), std::move(v));
  return true;
}

bool Value::removeAt(size_t index) {
  if (!isArray() || index >= items().size())
    return false;
  Array& a = mut<Array>();
  a.erase(a.begin() + static_cast<ptrdiff_t>(index));
  return true;
}

bool Value::setAt(size_t index, Value v) {
  if (!isArray() || index >= items().size())
    return false;
  mut<Array>()[index] = std::move(v);
  return true;
}

Value* Value::atMutable(size_t index) {
  if (!isArray() || index >= items().size())
    return nullptr;
  return &mut<Array>()[index];
}

// Entries of the other dictionary win, and nested dictionaries are replaced whole: a:{x:1} merged
// with a:{y:2} leaves a:{y:2}.
bool Value::merge(const Value& other) {
  if (!isDictionary() || !other.isDictionary())
    return false;
  for (const auto& [k, v] : other.entries())
    set(k, v);
  return true;
}

// ---- comparison ----

namespace {

std::partial_ordering compareNumbers(const Value& a, const Value& b) {
  if (a.isInteger() && b.isInteger()) {
    bool au = a.numberType() == NumberType::UInt64, bu = b.numberType() == NumberType::UInt64;
    // Every integer type but UInt64 fits int64.
    if (!au && !bu)
      return a.longLongValue() <=> b.longLongValue();
    if (au && bu)
      return a.unsignedLongLongValue() <=> b.unsignedLongLongValue();
    // With just one UInt64 the sign of the other side is settled first; casting -1 to unsigned
    // would make it the largest value.
    if (au) {
      int64_t y = b.longLongValue();
      if (y < 0)
        return std::partial_ordering::greater;
      return a.unsignedLongLongValue() <=> static_cast<uint64_t>(y);
    }
    int64_t x = a.longLongValue();
    if (x < 0)
      return std::partial_ordering::less;
    return static_cast<uint64_t>(x) <=> b.unsignedLongLongValue();
  }
  // As soon as one side is floating, both are compared as doubles: the integer 9007199254740993
  // equals the double 9007199254740992, and NaN is unordered.
  return a.doubleValue() <=> b.doubleValue();
}

}  // namespace

bool Value::operator==(const Value& o) const noexcept {
  if (kind_ != o.kind_)
    return false;
  // A shared payload counts as equal without looking inside, so an array holding NaN equals its
  // own copy but not a separately built array with the same contents.
  if (heap_ && heap_ == o.heap_)
    return true;
  switch (kind_) {
    case Kind::Nil:
    case Kind::Null:
      return true;
    case Kind::Number:
      // Number types may differ: Bool true, Int32 1 and Double 1.0 are all equal.
      return compareNumbers(*this, o) == std::partial_ordering::equivalent;
    case Kind::String:
      return string() == o.string();
    case Kind::Data:
      return dataValue() == o.dataValue();
    case Kind::Date:
      return s_.d == o.s_.d;
    case Kind::Array:
      return items() == o.items();
    case Kind::Dictionary:
      // Comparing entry by entry is enough because keys are kept sorted, so the order in which
      // they were added does not matter.
      return entries() == o.entries();
    case Kind::Object:
      return static_cast<const Object*>(heap_.get())
          ->isEqual(*static_cast<const Object*>(o.heap_.get()));
  }
  return false;
}

std::partial_ordering Value::compare(const Value& o) const noexcept {
  if (kind_ == o.kind_) {
    switch (kind_) {
      case Kind::Number:
        return compareNumbers(*this, o);
      case Kind::String:
        return string() <=> o.string();
      case Kind::Data:
        return dataValue() <=> o.dataValue();
      case Kind::Date:
        return s_.d <=> o.s_.d;
      default:
        break;
    }
  }
  // Different kinds, and kinds without an order such as arrays, are either equivalent or
  // unordered, so the number 1 and the text "1" are unordered.
  return *this == o ? std::partial_ordering::equivalent : std::partial_ordering::unordered;
}

}  // namespace ns
