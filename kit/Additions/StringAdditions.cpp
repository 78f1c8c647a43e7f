/*
 * Text helpers that take and return UTF-8. Many are thin calls into the platform's digest,
 * percent-encoding, regex and measuring code; those that must respect whole characters go through
 * ICU strings by way of u() and utf8(). Failure is told by the result: nullopt, false, "" or the
 * unchanged text, depending on the function. What persists between calls is constant tables and
 * patterns, plus one transliterator guarded by a mutex.
 */
#include "kit/Additions/StringAdditions.h"

#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/foundation/Crypto.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Utf16.h"
#include "platform/foundation/WhiteSpace.h"
#include "platform/uikit/TextMeasurer.h"

namespace ov::str {

namespace {

icu::UnicodeString u(const std::string& text) {
  return icu::UnicodeString::fromUTF8(text);
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string lowercased(const std::string& text) {
  // The root locale keeps the mapping independent of the device language; Turkish rules, for one,
  // would turn "I" into a dotless i.
  icu::UnicodeString s = u(text);
  return utf8(s.toLower(icu::Locale::getRoot()));
}

// NSCharacterSet's white space and line breaks: the Unicode White_Space set.
bool isSpace(UChar32 c) {
  return ns::isWhiteSpace(static_cast<char32_t>(c));
}

// `from` must not be empty: an empty text is found at every position and the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Moving past the inserted text keeps it from being searched again; otherwise replacing one
    // backslash by two would never finish.
    pos += to.size();
  }
}

std::optional<std::string> digest(const std::string& text, ns::Data (*fn)(const ns::Data&)) {
  if (text.empty())
    return std::nullopt;
  return ns::crypto::hexLower(fn(text));
}

// A code point as UTF-8.
std::string encode(UChar32 c) {
  return utf8(icu::UnicodeString(c));
}

}  // namespace

std::string urltojsonstring(const std::string& text) {
  if (!isLegalString(ns::Value(text)))
    return text;
  // Backslash has to be first because the later steps insert backslashes. Were it last, a line
  // feed already written as \n would have its backslash doubled.
  static const std::pair<const char*, const char*> kSteps[] = {
      {"\\", "\\\\"},        {"'", "\\'"},          {"\"", "\\\""},        {"\r", "\\r"},
      {"\n", "\\n"},         {"\b", "\\b"},         {"\t", "\\t"},         {"\v", "\\v"},
      {"\f", "\\f"},         {"\u2029", "\\u2029"}, {"\u2028", "\\u2028"}, {"\uFEFF", "\\uFEFF"},
      {"\u00A0", "\\u00A0"}, {"\u200D", "\\u200D"}, {"\u200F", "\\u200F"}, {"\u200E", "\\u200E"},
  };
  // Each step starts with one of these bytes; a text without any (most URLs)
  // comes back as it is.
  if (text.find_first_of("\\'\"\r\n\b\t\v\f\xE2\xEF\xC2") == std::string::npos)
    return text;
  std::string out = text;
  for (const auto& [from, to] : kSteps)
    replaceAll(out, from, to);
  return out;
}

std::string urlJsonStr(const std::string& text) {
  return urltojsonstring(text);
}

std::string URLEncodedString(const std::string& text) {
  return ns::percentEscapeLegacy(text, "!*'();:@&=+$,/?%#[]");
}

std::optional<std::string> URLDecodedString(const std::string& text) {
  return ns::percentDecode(text);
}

std::string URLEncode(const std::string& text) {
  return ns::percentEncode(text, ns::CharacterSet::urlHostAllowed());
}

std::string urlEncode(const std::string& text) {
  return URLEncode(text);
}

std::string addUrlKeyAndValue(const std::string& text,
                              const std::string& key,
                              const std::string& value) {
  return text + "&" + key + "=" + value;
}

bool isLegalString(const ns::Value& value) {
  if (!value.isString())
    return false;
  const std::string& s = value.string();
  // The two literals are how Foundation prints nil and NSNull when they are formatted into a
  // string.
  return !s.empty() && s != "(null)" && s != "<null>";
}

std::string getLastName(const std::string& path) {
  std::string p = path;
  // Trailing slashes go, but a lone "/" stays and is returned as it is.
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  const size_t slash = p.rfind('/');
  std::string last = (slash == std::string::npos || p.size() == 1) ? p : p.substr(slash + 1);
  const size_t dot = last.rfind('.');
  // Only the last extension is cut, so "/a/photo.tar.gz/" gives "photo.tar". A dot in first place
  // is part of the name: ".profile" stays whole.
  if (dot != std::string::npos && dot > 0)
    last.resize(dot);
  return last;
}

std::optional<std::string> MD5(const std::string& text) {
  return digest(text, &ns::crypto::md5);
}
std::optional<std::string> SHA1(const std::string& text) {
  return digest(text, &ns::crypto::sha1);
}
std::optional<std::string> SHA256(const std::string& text) {
  return digest(text, &ns::crypto::sha256);
}
std::optional<std::string> SHA512(const std::string& text) {
  return digest(text, &ns::crypto::sha512);
}

std::string encodeToBase64(const std::string& text) {
  return ns::crypto::base64Encode(text);
}

std::optional<std::string> decodeBase64(const std::string& text) {
  auto bytes = ns::crypto::base64Decode(text);
  if (!bytes)
    return std::nullopt;
  // Valid UTF-8 survives a round trip through UTF-16 unchanged.
  if (ns::fromUtf16(ns::toUtf16(*bytes)) != *bytes)
    return std::nullopt;
  return bytes;
}

std::string stringToHEX(const std::string& text) {
  std::string out;
  char buf[8];
  for (char16_t unit : ns::toUtf16(text)) {
    // The width 2 is a minimum: "A" gives 41, while U+4E2D gives 4e2d. Four digits and the
    // terminator are the most a unit needs, so buf is large enough.
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(unit));
    out += buf;
  }
  return out;
}

std::string HEXToString(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (true) {
    // Each round reads one piece, so "48 69" gives "Hi". A piece without digits, such as the one
    // between two adjacent blanks, leaves value at 0 and appends U+0000.
    const size_t blank = text.find(' ', start);
    const std::string piece =
        text.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
    // A hexadecimal scan: leading white space, an optional 0x, then digits.
    size_t i = 0;
    while (i < piece.size() && (piece[i] == '\t' || piece[i] == '\n' || piece[i] == '\r'))
      ++i;
    if (i + 1 < piece.size() && piece[i] == '0' && (piece[i + 1] == 'x' || piece[i + 1] == 'X'))
      i += 2;
    unsigned value = 0;
    for (; i < piece.size() && std::isxdigit(static_cast<unsigned char>(piece[i])); ++i) {
      const char c = piece[i];
      // Setting bit 0x20 folds A-F to lower case, so 'B' gives 11; isxdigit has already kept other
      // characters out.
      const unsigned d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      // Bits shifted out at the top do not matter, as only the low byte is used: "123" gives 0x23.
      value = (value << 4) | d;
    }
    // The byte is taken as a code point, so values from 0x80 up append two UTF-8 bytes.
    out += encode(static_cast<UChar32>(value & 0xFF));
    if (blank == std::string::npos)
      break;
    start = blank + 1;
  }
  return out;
}

std::string generateUUID() {
  return ns::UUID::uuidString();
}

bool isEmail(const std::string& text) {
  // Each domain label is 1 to 63 characters long (1 + 61 + 1) and begins and ends with a letter or
  // digit, so hyphens can stand only inside.
  static const std::string kPattern =
      "^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
      "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$";
  return ns::regexMatches(kPattern, lowercased(text));
}

bool isValidateMobile(const std::string& text) {
  return ns::regexMatches("^[1-9]\\d{10}$", text);
}

bool isChinese(const std::string& text) {
  return ns::regexMatches("^[\u4e00-\u9fa5]*$", text);
}

bool isUrl(const std::string& text) {
  return ns::regexMatches("http(s)?:\\/\\/([\\w-]+\\.)+[\\w-]+(\\/[\\w- .\\/?%&=]*)?", text);
}

bool isIPAddress(const std::string& text) {
  int parts = 0;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    const size_t end = dot == std::string::npos ? text.size() : dot;
    unsigned value = 0;
    for (size_t i = start; i < end; ++i) {
      const char c = text[i];
      if (c < '0' || c > '9')
        return false;
      // Checking the limit after each digit ends the loop long before value could overflow,
      // however long the part is. Leading zeros pass: "007" counts as 7.
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 254)
        return false;
    }
    ++parts;
    if (dot == std::string::npos)
      break;
    start = dot + 1;
  }
  return parts == 4;
}

bool isPureInt(const std::string& text) {
  const icu::UnicodeString s = u(text);
  int32_t i = 0;
  const int32_t n = s.length();
  // White space is stepped over by code point, so a surrogate pair is never split.
  while (i < n && isSpace(s.char32At(i)))
    i = s.moveIndex32(i, 1);
  if (i < n && (s[i] == u'+' || s[i] == u'-'))
    ++i;
  const int32_t digitsStart = i;
  while (i < n && s[i] >= u'0' && s[i] <= u'9')
    ++i;
  // At least one digit is required, so "", "+" and "-" fail here.
  if (i == digitsStart)
    return false;
  while (i < n && isSpace(s.char32At(i)))
    i = s.moveIndex32(i, 1);
  // Anything left over fails: " -42 " passes, "4 2" stops at the 2. The size of the number is not
  // checked, so a text that passes may still not fit an integer type.
  return i == n;
}

bool isIncludeString(const std::string& text, const ns::Value& part) {
  // The empty part is refused first because find would report it in every text.
  if (!part.isString() || part.string().empty())
    return false;
  return text.find(part.string()) != std::string::npos;
}

bool match(const std::string& text, const std::string& pattern) {
  auto re = ns::Regex::create(pattern, ns::Regex::kCaseInsensitive);
  return re && re->search(text);
}

bool matchAnyOf(const std::string& text, const std::vector<std::string>& candidates) {
  const icu::UnicodeString s = u(text);
  for (const std::string& c : candidates) {
    // Full case folding goes further than lower-casing both sides: "STRASSE" equals "straße".
    if (s.caseCompare(u(c), U_FOLD_CASE_DEFAULT) == 0)
      return true;
  }
  return false;
}

bool isEmpty(const std::string& text) {
  const icu::UnicodeString s = u(text);
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    if (!isSpace(s.char32At(i)))
      return false;
  }
  return true;
}

ui::Size qdSizeWithFont(const std::string& text,
                        const ui::Font& font,
                        ui::Size constrainedToSize,
                        ui::LineBreakMode) {
  return ui::TextMeasurer::boundingRect(text, font, constrainedToSize).size;
}

std::string sentenceCapitalizedString(const std::string& text) {
  const icu::UnicodeString s = u(text);
  if (s.isEmpty())
    return "";
  // The split falls after the first code point, not the first unit, so a letter stored as a
  // surrogate pair stays whole. "hELLO" becomes "Hello".
  const int32_t split = s.moveIndex32(0, 1);
  icu::UnicodeString first = s.tempSubString(0, split);
  icu::UnicodeString rest = s.tempSubString(split);
  return utf8(first.toUpper(icu::Locale::getRoot())) + utf8(rest.toLower(icu::Locale::getRoot()));
}

std::string removeExtraSpaces(const std::string& text) {
  // The pattern is compiled once, on first use. Only blanks are merged, so tabs and line breaks
  // inside the text stay. Trimming comes last and removes the single blank a run may leave at
  // either end.
  static const auto re = ns::Regex::create("[ ]+");
  return stringByTrim(re ? re->replace(text, " ") : text);
}

std::string stringByTrim(const std::string& text) {
  return ns::trimWhiteSpace(text);
}

std::string stringByReplacingWithRegex(const std::string& text,
                                       const std::string& pattern,
                                       const std::string&) {
  auto re = ns::Regex::create(pattern, ns::Regex::kCaseInsensitive);
  return re ? re->replace(text, "") : text;
}

std::string dateFromTimestamp(const std::string& text) {
  // The last piece read ends at 14 + 2 = 16, hence the minimum length. Separators in the input are
  // skipped without being checked.
  if (ns::utf16Length(text) < 16)
    return "";
  auto at = [&](size_t location, size_t length) {
    return ns::utf16Substring(text, location, length);
  };
  return at(8, 2) + "/" + at(5, 2) + "/" + at(0, 4) + " " + at(11, 2) + ":" + at(14, 2);
}

std::string switchToPinYin(const std::string& text) {
  static std::mutex mu;
  static std::unique_ptr<icu::Transliterator> transliterator;
  static bool tried = false;
  // The lock covers both creation and use of the shared transliterator. `tried` records the
  // attempt even if it fails, so creation is not repeated and later calls just lower-case the
  // text.
  std::lock_guard<std::mutex> lock(mu);
  if (!tried) {
    tried = true;
    UErrorCode status = U_ZERO_ERROR;
    // Any-Latin writes 中 as "zhōng"; NFD splits the tone mark from its letter so that the removal
    // can drop it, leaving "zhong". NFC then recomposes what remains.
    transliterator.reset(icu::Transliterator::createInstance(
        "Any-Latin; NFD; [:Nonspacing Mark:] Remove; NFC; Lower", UTRANS_FORWARD, status));
    if (U_FAILURE(status))
      transliterator.reset();
  }
  icu::UnicodeString s = u(text);
  if (transliterator)
    transliterator->transliterate(s);
  else
    s.toLower(icu::Locale::getRoot());
  return utf8(s);
}

}  // namespace ov::str
