/*
 * Converts typed values to text and back, and hands them to JSON and SQLite. The setters store
 * what toString makes. The getters parse that text again, and writeJson and bindToStatement choose
 * a getter by the kind tag. The integer and bool readers share one scanner that yields sign and
 * magnitude, and each then applies its own range. Bad input gives zero or a clamped value, not an
 * error.
 */
#include "im/storage/QXAttributeValue.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sqlite3.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>

namespace quillon {

namespace {

// A fixed ASCII set, independent of the process locale.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The leading integer of the text as sign and magnitude (saturating at
// uint64 max); false when the text does not start with one.
bool leadingInteger(const std::string& text, bool& negative, uint64_t& magnitude) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i]))
    ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  // On this path magnitude is left unset, so callers must test the result before reading it.
  if (i >= text.size() || !isDigit(text[i]))
    return false;
  magnitude = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (; i < text.size() && isDigit(text[i]); ++i) {
    uint64_t d = static_cast<uint64_t>(text[i] - '0');
    // Tests before multiplying, so nothing wraps. With 1844674407370955161 read so far, a next
    // digit 5 gives exactly the uint64 maximum, and a 6 saturates. Once saturated, the value stays
    // there, since the maximum exceeds every limit computed here.
    magnitude = magnitude > (kMax - d) / 10 ? kMax : magnitude * 10 + d;
  }
  return true;
}

std::string formatGeneral(double v) {
  char buf[64];
  // to_chars ignores the locale, so the decimal point is always a dot, as parseDouble expects. Six
  // digits round the value: 1234567.0 becomes 1.23457e+06.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

template <class T>
std::string formatInteger(T v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string QXAttributeValue::toString(bool v) {
  return v ? "1" : "0";
}
std::string QXAttributeValue::toString(int32_t v) {
  return formatInteger(v);
}
std::string QXAttributeValue::toString(uint32_t v) {
  return formatInteger(v);
}
std::string QXAttributeValue::toString(int64_t v) {
  return formatInteger(v);
}
std::string QXAttributeValue::toString(uint64_t v) {
  return formatInteger(v);
}
std::string QXAttributeValue::toString(float v) {
  return formatGeneral(static_cast<double>(v));
}
std::string QXAttributeValue::toString(double v) {
  return formatGeneral(v);
}

int64_t QXAttributeValue::parseInt64(const std::string& text) {
  bool negative;
  uint64_t m;
  if (!leadingInteger(text, negative, m))
    return 0;
  constexpr uint64_t kMaxPos = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    // The magnitude of the int64 minimum is one above kMaxPos, so "-9223372036854775808" also ends
    // here and gets its exact value. Negating it below would not fit in int64.
    if (m > kMaxPos)
      return std::numeric_limits<int64_t>::min();
    return -static_cast<int64_t>(m);
  }
  return m > kMaxPos ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(m);
}

uint64_t QXAttributeValue::parseUInt64(const std::string& text) {
  bool negative;
  uint64_t m;
  // A negative text gives 0 rather than wrapping: "-5" reads as 0.
  if (!leadingInteger(text, negative, m) || negative)
    return 0;
  return m;
}

int32_t QXAttributeValue::parseInt32(const std::string& text) {
  // Clamps twice, first to int64 and then to int32, so "3000000000" gives 2147483647.
  int64_t v = parseInt64(text);
  if (v > std::numeric_limits<int32_t>::max())
    return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min())
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

uint32_t QXAttributeValue::parseUInt32(const std::string& text) {
  uint64_t v = parseUInt64(text);
  return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                  : static_cast<uint32_t>(v);
}

bool QXAttributeValue::parseBool(const std::string& text) {
  bool negative;
  uint64_t m;
  // Any nonzero leading integer is true, "-1" included. "true" gives false because it has no
  // digit, and "0.5" because the scan stops at the dot. The && also keeps an unset m from being
  // read.
  return leadingInteger(text, negative, m) && m != 0;
}

double QXAttributeValue::parseDouble(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i]))
    ++i;
  bool negative = false;
  // The sign is taken by hand because from_chars rejects a leading plus. A second sign then fails
  // the digit test below, so "+-5" gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  // Only decimal forms: "inf", "nan" and hexadecimal texts are not numbers here,
  // so a getter never hands out a value that JSON cannot carry.
  bool startsNumber =
      i < text.size() &&
      (isDigit(text[i]) || (text[i] == '.' && i + 1 < text.size() && isDigit(text[i + 1])));
  if (!startsNumber)
    return 0.0;
  double v = 0.0;
  auto r =
      std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
  // Unlike the integers, a number outside the double range is not clamped: "1e999" gives 0.
  // Trailing text is no error, so "2.5kg" gives 2.5.
  if (r.ec != std::errc() || !std::isfinite(v))
    return 0.0;
  return negative ? -v : v;
}

float QXAttributeValue::parseFloat(const std::string& text) {
  double v = parseDouble(text);
  // Clamped before the cast, because converting a double outside the float range is undefined.
  // "1e39" gives FLT_MAX.
  if (v > FLT_MAX)
    return FLT_MAX;
  if (v < -FLT_MAX)
    return -FLT_MAX;
  return static_cast<float>(v);
}

bool QXAttributeValue::writeJson(QXJsonWriter* writer) const {
  if (!writer)
    return false;
  switch (type_) {
    case BOOL:
      return writer->Bool(boolValue());
    case INT32:
      return writer->Int(int32Value());
    case UINT32:
      return writer->Uint(uint32Value());
    case INT64:
      return writer->Int64(int64Value());
    case FLOAT:
    case DOUBLE:
      // A float is also written from its text as a double, so 0.1f appears as 0.1 and not with the
      // extra digits of a widened float.
      return writer->Double(doubleValue());
    case STRING:
    case JSONSTRING:
      // Both kinds come out as a quoted, escaped JSON string. A JSONSTRING is not embedded as raw
      // JSON. The explicit length keeps embedded zero bytes.
      return writer->String(text_.data(), static_cast<rapidjson::SizeType>(text_.size()));
  }
  return writer->String(text_.data(), static_cast<rapidjson::SizeType>(text_.size()));
}

bool QXAttributeValue::bindToStatement(sqlite3_stmt* statement, int index) const {
  if (!statement)
    return false;
  int rc;
  switch (type_) {
    case BOOL:
      rc = sqlite3_bind_int(statement, index, boolValue() ? 1 : 0);
      break;
    case INT32:
      rc = sqlite3_bind_int(statement, index, int32Value());
      break;
    case UINT32:
      // 64-bit, so values above the int32 range keep their value.
      rc = sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(uint32Value()));
      break;
    case INT64:
      rc = sqlite3_bind_int64(statement, index, int64Value());
      break;
    case FLOAT:
    case DOUBLE:
      rc = sqlite3_bind_double(statement, index, doubleValue());
      break;
    default:
      // SQLITE_TRANSIENT makes SQLite copy the text, so the value may be destroyed before the
      // statement is stepped. An empty text binds as an empty string, not as NULL.
      rc = sqlite3_bind_text64(statement, index, text_.data(), text_.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
      break;
  }
  return rc == SQLITE_OK;
}

std::string jsonText(const QXAttributeValue& value) {
  rapidjson::StringBuffer buffer;
  QXJsonWriter writer(buffer);
  // A refused write gives an empty string, which differs from the two quotes produced by an empty
  // text value.
  if (!value.writeJson(&writer))
    return std::string();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace quillon
