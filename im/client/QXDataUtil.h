#pragma once
// Byte data helpers of the client: a lenient Base64 codec and AES-256
// decryption, for data stored by the previous version of the client.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Data.h"

class QXDataUtil {
 public:
  // Decodes the standard alphabet ("+", "/"), skipping every other
  // character (white space, line breaks and "=" padding included; characters
  // outside ASCII too). Four characters give three bytes; at the end two
  // left give one byte, three two, one nothing. nullopt when nothing decodes.
  static std::optional<ns::Data> dataWithBase64EncodedString(const std::string& text);
  // Standard alphabet with "=" padding. The width is rounded down to a
  // multiple of 4; when not 0, "\r\n" follows every full line made of whole
  // three-byte groups (also at the very end), never the padded last group.
  static std::string base64EncodedString(const ns::Data& data, uint64_t wrapWidth);
  // AES-256 in ECB mode with PKCS#7 padding, keyed by the first 32 bytes of
  // `key`; nullopt on any failure (a key shorter than 32 bytes included).
  static std::optional<ns::Data> aes256Decrypt(const ns::Data& data, const ns::Data& key);
};
