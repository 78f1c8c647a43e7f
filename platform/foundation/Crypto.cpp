/*
 * Turns byte buffers into digests, HMACs, hex, Base64 and AES or triple-DES output through
 * OpenSSL. The public functions are thin wrappers that pick an algorithm and pass the work to the
 * file-local helpers. For ciphers, aes and des3 check lengths and settle the IV, then runCipher
 * does the work in either direction, so runCipher relies on lengths they have already checked. No
 * state is kept between calls.
 */
#include "platform/foundation/Crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>

#include "platform/foundation/Digits.h"

namespace ns::crypto {
namespace {

// A failure gives an empty buffer. Callers can tell it from a real digest, since even empty input
// hashes to a full-length result, 32 bytes for SHA-256.
Data digest(const EVP_MD* md, const Data& in) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(in.data(), in.size(), out, &len, md, nullptr) != 1)
    return Data();
  return Data(reinterpret_cast<const char*>(out), len);
}

Data hmac(const EVP_MD* md, const Data& key, const Data& in) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(md, key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(in.data()), in.size(), out, &len)) {
    return Data();
  }
  return Data(reinterpret_cast<const char*>(out), len);
}

std::string hex(const Data& b, const char* digits) {
  std::string out;
  out.reserve(b.size() * 2);
  // The unsigned loop variable matters: a signed byte above 0x7F would give a negative table
  // index. Byte 0xAF gives indexes 10 and 15, so "af" or "AF".
  for (unsigned char c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The key and IV are passed as bare pointers, so their sizes must already fit the cipher; OpenSSL
// reads as many bytes as the cipher needs.
std::optional<Data> runCipher(const EVP_CIPHER* cipher,
                              const Data& in,
                              const Data& key,
                              const Data& iv,
                              bool encrypt) {
  if (!cipher)
    return std::nullopt;
  // The deleter frees the context on each early return below.
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  if (!ctx)
    return std::nullopt;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* v = iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data());
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, v, encrypt ? 1 : 0) != 1) {
    return std::nullopt;
  }
  const int block = EVP_CIPHER_block_size(cipher);
  // PKCS#7 padding adds between one byte and a whole block, hence the spare block: 16 bytes of AES
  // input encrypt to 32.
  Data out(in.size() + static_cast<size_t>(block), '\0');
  int len1 = 0, len2 = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), o, &len1, reinterpret_cast<const unsigned char*>(in.data()),
                       static_cast<int>(in.size())) != 1) {
    return std::nullopt;
  }
  // Writes the last block after the len1 bytes already produced. On decryption this is where bad
  // padding shows up.
  if (EVP_CipherFinal_ex(ctx.get(), o + len1, &len2) != 1)
    return std::nullopt;
  // Cuts the buffer from its worst-case size to the bytes really written.
  out.resize(static_cast<size_t>(len1 + len2));
  return out;
}

const EVP_CIPHER* aesCipher(size_t keyLen, Mode mode) {
  switch (keyLen) {
    case 16:
      return mode == Mode::CBC ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24:
      return mode == Mode::CBC ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32:
      return mode == Mode::CBC ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default:
      return nullptr;
  }
}

std::optional<Data> aes(const Data& in, const Data& key, const Data& iv, Mode mode, bool enc) {
  const EVP_CIPHER* c = aesCipher(key.size(), mode);
  // The size cap keeps the cast to int in runCipher from overflowing.
  if (!c || in.size() > (1u << 30))
    return std::nullopt;
  Data ivBytes;
  // In ECB mode ivBytes stays empty, so a caller's IV is ignored whatever its length.
  if (mode == Mode::CBC) {
    if (!iv.empty() && iv.size() != 16)
      return std::nullopt;
    ivBytes = iv.empty() ? Data(16, '\0') : iv;
  }
  return runCipher(c, in, key, ivBytes, enc);
}

std::optional<Data> des3(const Data& in, const Data& key, const Data& iv, Mode mode, bool enc) {
  if (key.size() != 24 || in.size() > (1u << 30))
    return std::nullopt;
  Data ivBytes;
  if (mode == Mode::CBC) {
    if (!iv.empty() && iv.size() != 8)
      return std::nullopt;
    ivBytes = iv.empty() ? Data(8, '\0') : iv;
  }
  return runCipher(mode == Mode::CBC ? EVP_des_ede3_cbc() : EVP_des_ede3_ecb(), in, key, ivBytes,
                   enc);
}

}  // namespace

Data md5(const Data& in) {
  return digest(EVP_md5(), in);
}
Data sha1(const Data& in) {
  return digest(EVP_sha1(), in);
}
Data sha256(const Data& in) {
  return digest(EVP_sha256(), in);
}
Data sha512(const Data& in) {
  return digest(EVP_sha512(), in);
}
Data hmacSha1(const Data& key, const Data& in) {
  return hmac(EVP_sha1(), key, in);
}
Data hmacSha256(const Data& key, const Data& in) {
  return hmac(EVP_sha256(), key, in);
}

std::string hexLower(const Data& b) {
  return hex(b, "0123456789abcdef");
}
std::string hexUpper(const Data& b) {
  return hex(b, "0123456789ABCDEF");
}

std::string base64Encode(const Data& in) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  // Each three bytes become four 6-bit digits; the one or two left over are handled below.
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = in.size() - i;
  if (rest) {
    // A lone "M" (0x4D) gives digits 19 and 16, so "TQ==".
    uint32_t v = uint32_t(p[i]) << 16;
    if (rest == 2)
      v |= uint32_t(p[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<Data> base64Decode(const std::string& text) {
  size_t n = text.size();
  size_t pad = 0;
  while (n > 0 && text[n - 1] == '=' && pad < 2) {
    --n;
    ++pad;
  }
  // Padding is optional, but when present it must complete a group of four: "TQ" and "TQ==" pass,
  // "TQ=" does not.
  if (pad && (n + pad) % 4 != 0)
    return std::nullopt;
  // One leftover digit holds only 6 bits, too few for a byte.
  if (n % 4 == 1)
    return std::nullopt;
  Data out;
  out.reserve(n / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < n; ++i) {
    int v = base64DigitValue(text[i]);
    if (v < 0)
      return std::nullopt;
    // Old bits shift out of the top of acc harmlessly, because at most 4 unread bits are carried
    // from one digit to the next.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::optional<Data> aesEncrypt(const Data& in, const Data& key, const Data& iv, Mode mode) {
  return aes(in, key, iv, mode, true);
}
std::optional<Data> aesDecrypt(const Data& in, const Data& key, const Data& iv, Mode mode) {
  return aes(in, key, iv, mode, false);
}
std::optional<Data> tripleDesEncrypt(const Data& in, const Data& key, const Data& iv, Mode mode) {
  return des3(in, key, iv, mode, true);
}
std::optional<Data> tripleDesDecrypt(const Data& in, const Data& key, const Data& iv, Mode mode) {
  return des3(in, key, iv, mode, false);
}

}  // namespace ns::crypto
