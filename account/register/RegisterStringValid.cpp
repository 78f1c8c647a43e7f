/*
 * Decodes the text three bytes at a time and stops at the first group that is malformed or out of
 * range.
 */
#include "account/register/RegisterStringValid.h"

#include <cstdint>

namespace ov::regsteps {

bool isChinese(const std::string& text) {
  if (text.empty())
    return false;
  // Every character of the range is a three-byte UTF-8 sequence.
  if (text.size() % 3 != 0)
    return false;
  for (size_t i = 0; i < text.size(); i += 3) {
    const auto b0 = static_cast<uint8_t>(text[i]);
    const auto b1 = static_cast<uint8_t>(text[i + 1]);
    const auto b2 = static_cast<uint8_t>(text[i + 2]);
    if ((b0 & 0xF0) != 0xE0 || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80)
      return false;
    // Joins 4, 6 and 6 payload bits: E5 B0 8F gives 0x5000 + 0xC00 + 0xF = U+5C0F, which is in
    // range.
    const uint32_t cp = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
    if (cp < 0x4E00 || cp > 0x9FA5)
      return false;
  }
  return true;
}

}  // namespace ov::regsteps
