#include "kit/Additions/DataAdditions.h"

#include <cstdint>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Compression.h"
#include "platform/foundation/Crypto.h"
#include "platform/foundation/FileManager.h"

namespace ov::data {

namespace {

bool validKeyAndIv(const ns::Data& key, const ns::Data& iv) {
  const size_t k = key.size();
  return (k == 16 || k == 24 || k == 32) && (iv.empty() || iv.size() == 16);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n)
      return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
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
  if (!isValidUtf8(data))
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
  if (hex.empty())
    return std::nullopt;
  ns::Data out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    // A pair reads up to its first character that is not a hexadecimal digit.
    int value = 0;
    for (size_t k = i; k < i + 2; ++k) {
      const int d = hexDigit(hex[k]);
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
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '=')
    --end;
  const size_t outLength = end * 3 / 4;
  ns::Data out;
  out.reserve(outLength + 3);
  for (size_t i = 0; i < end; i += 4) {
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      int d = 0;
      if (i + k < end) {
        d = base64Digit(text[i + k]);
        if (d < 0)
          return std::nullopt;  // not ASCII, or outside the alphabet
      }
      group = (group << 6) | static_cast<uint32_t>(d);
    }
    out += static_cast<char>((group >> 16) & 0xFF);
    out += static_cast<char>((group >> 8) & 0xFF);
    out += static_cast<char>(group & 0xFF);
  }
  out.resize(outLength);
  return out;
}

std::optional<ns::Data> gzipDeflate(const ns::Data& data) {
  if (data.empty())
    return data;
  return ns::compression::deflate(data, ns::compression::Format::Gzip);
}

std::optional<ns::Data> gzipInflate(const ns::Data& data) {
  if (data.empty())
    return data;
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
  return ns::crypto::hexUpper(ns::crypto::md5(data));
}

}  // namespace ov::data
