/*
 * Converts byte strings to and from encrypted, hexadecimal, Base64 and compressed forms, and also
 * hashes them and loads bundled resources. Most functions check their input or handle the empty
 * case, then pass the work to the platform's crypto and compression routines; the hexadecimal and
 * Base64 decoders do their work here. Functions that can refuse input return nullopt. No state is
 * kept between calls.
 */
#include "kit/Additions/DataAdditions.h"

#include <cstdint>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Compression.h"
#include "platform/foundation/Crypto.h"
#include "platform/foundation/Digits.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Utf16.h"

namespace ov::data {

namespace {

// AES takes keys of 16, 24 or 32 bytes, and all three pass despite the 256 in the callers' names.
// An initialization vector must be one 16-byte block or absent.
bool validKeyAndIv(const ns::Data& key, const ns::Data& iv) {
  const size_t k = key.size();
  return (k == 16 || k == 24 || k == 32) && (iv.empty() || iv.size() == 16);
}

}  // namespace

std::optional<ns::Data> aes256EncryptWithKey(const ns::Data& data,
                                             const ns::Data& key,
                                             const ns::Data& iv) {
  if (!validKeyAndIv(key, iv))
    return std::nullopt;
  return ns::crypto::aesEncrypt(data, key, iv);
}

std::optional<ns::Data> aes256DecryptWithkey(const ns::Data& data,
                                             const ns::Data& key,
                                             const ns::Data& iv) {
  if (!validKeyAndIv(key, iv))
    return std::nullopt;
  return ns::crypto::aesDecrypt(data, key, iv);
}

std::optional<std::string> utf8String(const ns::Data& data) {
  if (!ns::isValidUtf8(data))
    return std::nullopt;
  return data;
}

std::string hexString(const ns::Data& data) {
  return ns::crypto::hexUpper(data);
}

std::optional<ns::Data> dataWithHexString(const std::string& text) {
  std::string hex;
  for (char c : text) {
    if (c != ' ')
      hex += c;
  }
  // Empty text, or text of blanks only, is refused instead of giving empty data.
  if (hex.empty())
    return std::nullopt;
  ns::Data out;
  // Only whole pairs are read, so a last odd digit is dropped: "ABC" gives the single byte AB.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    // A pair reads up to its first character that is not a hexadecimal digit.
    int value = 0;
    for (size_t k = i; k < i + 2; ++k) {
      const int d = ns::hexDigitValue(hex[k]);
      // "4G" gives 4 and "G4" gives 0; a bad digit shortens its pair but does not fail the call.
      if (d < 0)
        break;
      value = value * 16 + d;
    }
    out += static_cast<char>(value);
  }
  return out;
}

std::string base64EncodedString(const ns::Data& data) {
  return ns::crypto::base64Encode(data);
}

std::optional<ns::Data> dataWithBase64EncodedString(const std::string& text) {
  // Padding is stripped first, so text with or without it decodes alike and the length follows
  // from the remaining digits.
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '=')
    --end;
  // Each digit carries 6 bits: "TWE=" has three digits, so 3 * 3 / 4 = 2 bytes. The reserve adds 3
  // because the loop writes whole groups of three before the cut.
  const size_t outLength = end * 3 / 4;
  ns::Data out;
  out.reserve(outLength + 3);
  for (size_t i = 0; i < end; i += 4) {
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      // Positions past the end count as zero bits to fill the last group.
      int d = 0;
      if (i + k < end) {
        d = ns::base64DigitValue(text[i + k]);
        if (d < 0)
          return std::nullopt;  // not ASCII, or outside the alphabet
      }
      group = (group << 6) | static_cast<uint32_t>(d);
    }
    out += static_cast<char>((group >> 16) & 0xFF);
    out += static_cast<char>((group >> 8) & 0xFF);
    out += static_cast<char>(group & 0xFF);
  }
  // Cuts the bytes made from filler: "TWE=" wrote three and keeps the two of "Ma".
  out.resize(outLength);
  return out;
}

std::optional<ns::Data> gzipDeflate(const ns::Data& data) {
  // Empty data passes through unchanged in both directions, so it round-trips without ever
  // becoming a gzip stream.
  if (data.empty())
    return data;
  return ns::compression::deflate(data, ns::compression::Format::Gzip);
}

std::optional<ns::Data> gzipInflate(const ns::Data& data) {
  if (data.empty())
    return data;
  // Asks for Auto, while zlibInflate below insists on Zlib.
  return ns::compression::inflate(data, ns::compression::Format::Auto);
}

std::optional<ns::Data> zlibDeflate(const ns::Data& data) {
  if (data.empty())
    return data;
  return ns::compression::deflate(data, ns::compression::Format::Zlib);
}

std::optional<ns::Data> zlibInflate(const ns::Data& data) {
  if (data.empty())
    return data;
  return ns::compression::inflate(data, ns::compression::Format::Zlib);
}

std::optional<ns::Data> dataNamed(const std::string& name) {
  auto path = ns::Bundle::main().pathForResource(name);
  if (!path)
    return std::nullopt;
  return ns::FileManager::read(*path);
}

ns::Data MD5(const ns::Data& data) {
  return ns::crypto::md5(data);
}

std::string MD5String(const ns::Data& data) {
  // The 16 digest bytes become 32 upper-case digits; MD5 above returns them raw.
  return ns::crypto::hexUpper(ns::crypto::md5(data));
}

}  // namespace ov::data
