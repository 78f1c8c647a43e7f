/*
 * Checks digests, HMACs, Base64, AES and triple DES against known outputs, then by decoding or
 * decrypting what was just produced. Known outputs matter because a round trip alone would also
 * pass if both directions shared the same mistake. Input of the wrong size or form must give an
 * empty optional.
 */
#include "platform/foundation/Crypto.h"

#include <gtest/gtest.h>

namespace {

using namespace ns::crypto;

// Reads two digits per byte, so "6bc1" gives 0x6b, 0xc1. The bound i + 1 < size drops an odd last
// digit and also holds for an empty string.
ns::Data unhex(const std::string& h) {
  ns::Data out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) {
    out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  }
  return out;
}

TEST(CryptoTest, DigestKnownVectors) {
  EXPECT_EQ(hexLower(md5("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(hexUpper(md5("abc")), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(hexLower(sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hexLower(sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hexLower(sha512("abc")),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c"
            "23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  // RFC 2202 / RFC 4231 case 2.
  EXPECT_EQ(hexLower(hmacSha1("Jefe", "what do ya want for nothing?")),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  EXPECT_EQ(hexLower(hmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // Bytes after a NUL count.
  EXPECT_NE(md5(std::string("a\0b", 3)), md5("a"));
}

TEST(CryptoTest, Base64) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (auto [plain, encoded] : vectors) {
    EXPECT_EQ(base64Encode(plain), encoded);
    EXPECT_EQ(base64Decode(encoded), plain);
  }
  // Padding may be left out entirely, but the list below shows that a partial "Zg=" is refused.
  EXPECT_EQ(base64Decode("Zg"), "f");
  // The explicit length keeps the trailing NUL. The 24 bits split into 63, 63, 56 and 0, which are
  // "/", "/", "4" and "A".
  EXPECT_EQ(base64Encode(std::string("\xff\xfe\x00", 3)), "//4A");
  for (const char* bad : {"Zm9v!", "Z", "Zg=", "Zm 9v", "Zm9v\n", "===="}) {
    EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
  }
}

TEST(CryptoTest, AesNistVectorsAndPadding) {
  const ns::Data block = unhex("6bc1bee22e409f96e93d7e117393172a");
  const ns::Data iv = unhex("000102030405060708090a0b0c0d0e0f");
  struct Case {
    const char* key;
    Mode mode;
    const char* firstBlock;
  };
  const Case cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", Mode::ECB, "3ad77bb40d7a3660a89ecaf32466ef97"},
      {"2b7e151628aed2a6abf7158809cf4f3c", Mode::CBC, "7649abac8119b246cee98e9b12e9197d"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", Mode::CBC,
       "f58c4c04d6e5f1ba779eabfb5f7bfbd6"},
  };
  for (const Case& c : cases) {
    auto ct = aesEncrypt(block, unhex(c.key), iv, c.mode);
    ASSERT_TRUE(ct);
    ASSERT_EQ(ct->size(), 32u);  // a whole padding block after a full block
    // Only the first block is compared, since the second is encrypted padding. The ECB row
    // receives the IV too, and its expected block shows that it is not mixed in.
    EXPECT_EQ(hexLower(ct->substr(0, 16)), c.firstBlock);
    EXPECT_EQ(aesDecrypt(*ct, unhex(c.key), iv, c.mode), block);
  }
  const ns::Data key32(32, 'k');
  for (size_t n : {0u, 1u, 15u, 17u}) {
    ns::Data plain(n, 'x');
    auto ct = aesEncrypt(plain, key32, ns::Data(16, 'i'));
    ASSERT_TRUE(ct);
    // Padding adds 1 to 16 bytes: 0, 1 and 15 bytes give 16, and 17 gives 32.
    EXPECT_EQ(ct->size(), (n / 16 + 1) * 16);
    EXPECT_EQ(aesDecrypt(*ct, key32, ns::Data(16, 'i')), plain);
  }
  // Empty IV means zeros.
  EXPECT_EQ(aesEncrypt("abc", key32, ""), aesEncrypt("abc", key32, ns::Data(16, '\0')));
  // Wrong lengths are refused, not padded or cut: a 20-byte key, a 12-byte IV, then 14 bytes of
  // ciphertext.
  EXPECT_FALSE(aesEncrypt("abc", ns::Data(20, 'k'), "").has_value());
  EXPECT_FALSE(aesEncrypt("abc", key32, ns::Data(12, 'i')).has_value());
  EXPECT_FALSE(aesDecrypt("not a multiple", key32, "").has_value());
  EXPECT_FALSE(aesDecrypt(ns::Data(16, 'z'), key32, "").has_value());  // bad padding
}

TEST(CryptoTest, TripleDes) {
  // With three equal keys 3DES is single DES: the classic "Now is t" vector.
  const ns::Data k = unhex("0123456789abcdef");
  auto ct = tripleDesEncrypt("Now is t", k + k + k, "", Mode::ECB);
  ASSERT_TRUE(ct);
  // Eight bytes of input fill one DES block, so a padding block follows and is left out of the
  // comparison.
  EXPECT_EQ(hexUpper(ct->substr(0, 8)), "3FA40E8A984D4815");
  const ns::Data key24 = "0123456789abcdefghijklmn";
  const ns::Data iv8 = "12345678";
  auto cbc = tripleDesEncrypt("家长 parent", key24, iv8);
  ASSERT_TRUE(cbc);
  EXPECT_EQ(cbc->size() % 8, 0u);
  EXPECT_EQ(tripleDesDecrypt(*cbc, key24, iv8), "家长 parent");
  // A 16-byte key is not stretched to the 24 bytes needed, and the IV must be one 8-byte block,
  // not the 16 bytes AES takes.
  EXPECT_FALSE(tripleDesEncrypt("x", ns::Data(16, 'k'), iv8).has_value());
  EXPECT_FALSE(tripleDesEncrypt("x", key24, ns::Data(16, 'i')).has_value());
}

}  // namespace
