/*
 * Converts between bytes and Base64 text and decrypts AES-256 data through ns::crypto. Both Base64
 * directions work on a 24-bit group, which is four 6-bit digits or three bytes, and treat an
 * incomplete last group separately. The functions keep no state between calls.
 */
#include "im/client/QXDataUtil.h"

#include "platform/foundation/Crypto.h"
#include "platform/foundation/Digits.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kAes256KeyLength = 32;

}  // namespace

std::optional<ns::Data> QXDataUtil::dataWithBase64EncodedString(const std::string& text) {
  ns::Data out;
  // An upper bound: eight digits give six bytes, and skipped characters only make the result
  // shorter.
  out.reserve(text.size() * 3 / 4);
  uint32_t group = 0;
  int pending = 0;
  for (char c : text) {
    // Bytes of non-ASCII characters: the lossy ASCII form of such a
    // character is no Base64 digit, so they are skipped like any other.
    if (static_cast<unsigned char>(c) >= 0x80)
      continue;
    const int digit = ns::base64DigitValue(c);
    if (digit < 0)
      continue;
    // Each digit is shifted in from the right. "TWFu" has the digits 19, 22, 5 and 46, giving
    // 0x4D616E, which is written out as "Man".
    group = (group << 6) | static_cast<uint32_t>(digit);
    if (++pending == 4) {
      out.push_back(static_cast<char>(group >> 16));
      out.push_back(static_cast<char>(group >> 8));
      out.push_back(static_cast<char>(group));
      group = 0;
      pending = 0;
    }
  }
  // The leftover bits below a whole byte are dropped: "TQ" holds 12 bits and gives "M" after a
  // shift by 4, "TWE" holds 18 and gives "Ma". A single digit has only 6 bits, too few for a byte.
  if (pending == 2) {
    out.push_back(static_cast<char>(group >> 4));
  } else if (pending == 3) {
    out.push_back(static_cast<char>(group >> 10));
    out.push_back(static_cast<char>(group >> 2));
  }
  if (out.empty())
    return std::nullopt;
  return out;
}

std::string QXDataUtil::base64EncodedString(const ns::Data& data, uint64_t wrapWidth) {
  // 78 becomes 76, and a width below 4 becomes 0, which turns wrapping off. Lines grow by 4, so
  // `lineLength` can hit a multiple of 4 exactly.
  const uint64_t width = wrapWidth / 4 * 4;
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4 + (width ? data.size() / width * 2 + 2 : 0));
  uint64_t lineLength = 0;
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8 |
                           static_cast<uint32_t>(static_cast<unsigned char>(data[i + 2]));
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(kAlphabet[(group >> 6) & 63]);
    out.push_back(kAlphabet[group & 63]);
    lineLength += 4;
    if (width && lineLength == width) {
      out += "\r\n";
      lineLength = 0;
    }
  }
  // One or two bytes remain, or none: "M" becomes "TQ==" and "Ma" becomes "TWE=".
  const size_t rest = data.size() - i;
  if (rest > 0) {
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << 16;
    if (rest == 2)
      group |= static_cast<uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::optional<ns::Data> QXDataUtil::aes256Decrypt(const ns::Data& data, const ns::Data& key) {
  // Tested before the cut, because substr would quietly return a shorter key. Bytes past the 32nd
  // are ignored, and the empty third argument fits ECB, which uses no initialization vector.
  if (key.size() < kAes256KeyLength)
    return std::nullopt;
  return ns::crypto::aesDecrypt(data, key.substr(0, kAes256KeyLength), ns::Data(),
                                ns::crypto::Mode::ECB);
}
