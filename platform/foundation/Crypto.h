#pragma once
// Digests, HMAC, Base64 and symmetric ciphers on OpenSSL (CommonCrypto's
// jobs). Byte buffers in and out; every failure is nullopt, never a throw.
// Keys and IVs always come from the caller.

#include <optional>
#include <string>

#include "platform/foundation/Data.h"

namespace ns::crypto {

Data md5(const Data& in);
Data sha1(const Data& in);
Data sha256(const Data& in);
Data sha512(const Data& in);
Data hmacSha1(const Data& key, const Data& in);
Data hmacSha256(const Data& key, const Data& in);

std::string hexLower(const Data& bytes);
std::string hexUpper(const Data& bytes);

// Standard alphabet with '=' padding, no line breaks.
std::string base64Encode(const Data& in);
// Strict: only the standard alphabet; padding optional; whitespace or any
// other character, or an impossible length, gives nullopt.
std::optional<Data> base64Decode(const std::string& text);

enum class Mode { CBC, ECB };

// AES with PKCS#7 padding; the key length picks AES-128/192/256 (16/24/32
// bytes). CBC takes a 16-byte IV, or an empty one meaning sixteen zero bytes.
// Wrong key or IV lengths, or bad padding on decryption, give nullopt.
std::optional<Data> aesEncrypt(const Data& in,
                               const Data& key,
                               const Data& iv,
                               Mode mode = Mode::CBC);
std::optional<Data> aesDecrypt(const Data& in,
                               const Data& key,
                               const Data& iv,
                               Mode mode = Mode::CBC);

// Triple DES (DES-EDE3) with PKCS#7 padding, 24-byte key; CBC takes an 8-byte
// IV (empty = zeros).
std::optional<Data> tripleDesEncrypt(const Data& in,
                                     const Data& key,
                                     const Data& iv,
                                     Mode mode = Mode::CBC);
std::optional<Data> tripleDesDecrypt(const Data& in,
                                     const Data& key,
                                     const Data& iv,
                                     Mode mode = Mode::CBC);

}  // namespace ns::crypto
