#pragma once
// Small text operations shared by the whole app: escaping for script strings,
// percent-encoding, digests as hexadecimal text, validators on regular
// expressions, text size for a font, and a few conversions. All are pure
// functions of their arguments (generateUUID draws new data). Texts are UTF-8;
// positions and lengths count UTF-16 units as the phone does.

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Geometry.h"

namespace ov::str {

// The text made safe inside a quoted script string: backslash first, then
// ' " CR LF BS TAB VT FF as backslash escapes, then U+2029 U+2028 U+FEFF
// U+00A0 U+200D U+200F U+200E as "\uXXXX". Texts that are not legal strings
// (see isLegalString) come back unchanged.
std::string urltojsonstring(const std::string& text);
std::string urlJsonStr(const std::string& text);

// UTF-8 percent-encoding of every character not allowed in a URL and of each
// of "!*'();:@&=+$,/?%#[]".
std::string URLEncodedString(const std::string& text);
// Every percent escape replaced; nullopt when an escape is malformed or the
// result is not UTF-8.
std::optional<std::string> URLDecodedString(const std::string& text);
// Percent-encoding of every character outside the URL-host set.
std::string URLEncode(const std::string& text);
std::string urlEncode(const std::string& text);
// "<text>&<key>=<value>", nothing encoded.
std::string addUrlKeyAndValue(const std::string& text,
                              const std::string& key,
                              const std::string& value);
// A string that is not "", "(null)" or "<null>" (nil, NSNull and other kinds: NO).
bool isLegalString(const ns::Value& value);
// The last path component without its extension.
std::string getLastName(const std::string& path);

// Digests of the UTF-8 bytes in lower-case hexadecimal; nullopt for "".
std::optional<std::string> MD5(const std::string& text);
std::optional<std::string> SHA1(const std::string& text);
std::optional<std::string> SHA256(const std::string& text);
std::optional<std::string> SHA512(const std::string& text);
std::string encodeToBase64(const std::string& text);
// The UTF-8 text of the decoded bytes; nullopt when either step fails.
std::optional<std::string> decodeBase64(const std::string& text);
// Each UTF-16 unit as "%02x" (more digits for units above 0xFF).
std::string stringToHEX(const std::string& text);
// Pieces split at single blanks, each read as a hexadecimal number whose low
// byte is appended as one character.
std::string HEXToString(const std::string& text);
// A new upper-case UUID text (8-4-4-4-12).
std::string generateUUID();

// Validators; patterns match the whole text.
bool isEmail(const std::string& text);
bool isValidateMobile(const std::string& text);  // "^[1-9]\d{10}$"
bool isChinese(const std::string& text);         // "^[一-龥]*$" (true for "")
bool isUrl(const std::string& text);
// Four "."-separated parts of digits, each at most 254; an empty part is 0.
bool isIPAddress(const std::string& text);
// An optionally signed decimal integer, surrounding white space allowed.
bool isPureInt(const std::string& text);
// `part` is a non-empty string found inside the text.
bool isIncludeString(const std::string& text, const ns::Value& part);
// The pattern (case-insensitive) matches somewhere; invalid patterns: false.
bool match(const std::string& text, const std::string& pattern);
// The text equals one of the candidates, ignoring case.
bool matchAnyOf(const std::string& text, const std::vector<std::string>& candidates);
// Nothing but white space and line breaks.
bool isEmpty(const std::string& text);

// The size the text needs laid out in lines with the font inside the maximum
// size, by the headless text metrics (ui::TextMeasurer). The line-break mode
// is not used.
ui::Size qdSizeWithFont(const std::string& text,
                        const ui::Font& font,
                        ui::Size constrainedToSize,
                        ui::LineBreakMode lineBreakMode = ui::LineBreakMode::WordWrapping);

// First character upper-cased, the rest lower-cased.
std::string sentenceCapitalizedString(const std::string& text);
// Runs of blanks made one blank, then trimmed.
std::string removeExtraSpaces(const std::string& text);
// White space and line breaks trimmed at both ends.
std::string stringByTrim(const std::string& text);
// Every match of the pattern (case-insensitive) removed; `withString` is not
// used. An invalid pattern leaves the text as it is.
std::string stringByReplacingWithRegex(const std::string& text,
                                       const std::string& pattern,
                                       const std::string& withString);
// "2016-05-31 14:20:00" -> "31/05/2016 14:20" by character positions; a text
// shorter than 16 characters gives "".
std::string dateFromTimestamp(const std::string& text);
// Chinese characters transliterated to Latin letters, diacritics removed,
// lower-cased.
std::string switchToPinYin(const std::string& text);

}  // namespace ov::str
