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

}  // namespace ns
