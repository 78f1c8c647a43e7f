#pragma once
// Texts measured and cut the way the phone platform does: in UTF-16 code
// units of the UTF-8 text.

#include <cstddef>
#include <string>
#include <string_view>

namespace ns {

// Code units of the UTF-16 form of UTF-8 text; each byte that is not part of
// a valid UTF-8 sequence counts as one unit.
size_t utf16Length(std::string_view text) noexcept;
// The part of `text` covering UTF-16 units [location, location + length),
// clamped to the text. A cut through a surrogate pair turns the half kept
// into U+FFFD; invalid bytes inside the range are kept as they are.
std::string utf16Substring(std::string_view text, size_t location, size_t length);
// Conversions; invalid UTF-8 bytes and lone surrogates become U+FFFD.
std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);

// Byte length of the valid UTF-8 sequence starting at text[i] (1 for ASCII),
// or 0 when none starts there: overlong forms, encoded surrogates, values past
// U+10FFFF and cut-off sequences are invalid. `i` must be inside the text.
size_t utf8SequenceLength(std::string_view text, size_t i) noexcept;
// True when the whole text is valid UTF-8 by the rule above.
bool isValidUtf8(std::string_view text) noexcept;
// `text` made valid the way browsers decode: each maximal part of an invalid
// sequence becomes one U+FFFD (a multibyte character cut at the end gives
// one; a stray byte, a lead that cannot start a sequence and each byte of
// an encoded surrogate one each, so ED B0 80 gives three). Valid text comes
// back as it is.
std::string toValidUtf8(std::string_view text);
// The same in place; false, with nothing changed, for valid text.
bool makeValidUtf8(std::string& text);
// Appends the UTF-8 form of `cp`, which must be a scalar value (no surrogate,
// at most U+10FFFF).
void appendUtf8(std::string& out, char32_t cp);

}  // namespace ns
