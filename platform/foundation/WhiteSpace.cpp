/*
 * Tests code points for Unicode white space and trims UTF-8 text by decoding inwards from each end
 * until something else turns up.
 */
#include "platform/foundation/WhiteSpace.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace ns {

bool isWhiteSpace(char32_t c) noexcept {
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string trimWhiteSpace(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < n) {
    int32_t i = start;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0 || !u_isUWhiteSpace(c))
      break;
    start = i;
  }
  int32_t end = n;
  while (end > start) {
    int32_t i = end;
    UChar32 c;
    // Never steps back past start, so text that is all white space gives an empty string.
    U8_PREV(s, start, i, c);
    if (c < 0 || !u_isUWhiteSpace(c))
      break;
    end = i;
  }
  return std::string(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

}  // namespace ns
