#pragma once
// Conversions of byte buffers: AES, UTF-8 text, hexadecimal and Base64 forms,
// gzip/zlib streams and MD5 digests. Failures answer nullopt.

#include <optional>
#include <string>

#include "platform/foundation/Data.h"

namespace ov::data {

// AES in CBC mode with PKCS#7 padding. The key must be 16, 24 or 32 bytes
// (AES-128/192/256) and the IV 16 bytes or empty (sixteen zero bytes).
std::optional<ns::Data> aes256EncryptWithKey(const ns::Data& data,
                                             const ns::Data& key,
                                             const ns::Data& iv);
std::optional<ns::Data> aes256DecryptWithkey(const ns::Data& data,
                                             const ns::Data& key,
                                             const ns::Data& iv);

// The bytes as UTF-8 text; nullopt when they are not valid UTF-8.
std::optional<std::string> utf8String(const ns::Data& data);
// Two upper-case hexadecimal digits per byte ("%02X").
std::string hexString(const ns::Data& data);
// Blanks removed, then pairs of characters read as bytes in base 16 (a pair
// reads up to its first non-digit, so "g1" gives 0); a trailing single
// character is ignored. Empty text gives nullopt.
std::optional<ns::Data> dataWithHexString(const std::string& text);

// Standard Base64 with "=" padding.
std::string base64EncodedString(const ns::Data& data);
// Trailing "=" dropped; 3/4 of the remaining characters' count of bytes (rounded
// down), a short last group completed with zeros. Text that is not ASCII, or
// that holds a character outside the alphabet, gives nullopt.
std::optional<ns::Data> dataWithBase64EncodedString(const std::string& text);

// zlib streams (default level). Empty input answers empty output. Inflating
// needs a complete stream; damaged or truncated streams, or output beyond
// the platform's decompression cap, give nullopt.
std::optional<ns::Data> gzipDeflate(const ns::Data& data);
std::optional<ns::Data> gzipInflate(const ns::Data& data);  // gzip or zlib
std::optional<ns::Data> zlibDeflate(const ns::Data& data);
std::optional<ns::Data> zlibInflate(const ns::Data& data);

// The contents of the main bundle's resource file of that name (no type).
std::optional<ns::Data> dataNamed(const std::string& name);

// The 16-byte MD5 digest; as 32 upper-case hexadecimal digits.
ns::Data MD5(const ns::Data& data);
std::string MD5String(const ns::Data& data);

}  // namespace ov::data
