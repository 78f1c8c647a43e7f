// Byte conversions: compression, hexadecimal, Base64, AES, digests, resources.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/Additions/DataAdditions.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/TempDir.h"

using ns::Data;

// The zlib pair and the gzip pair are not symmetric: gzipInflate accepts either header, while
// zlibInflate refuses a gzip stream. The test pins that difference along with the round trips.
TEST(DataAdditionsTest, GzipAndZlibStreams) {
  const Data text = "hello hello hello hello";
  auto gz = ov::data::gzipDeflate(text);
  ASSERT_TRUE(gz);
  ASSERT_GE(gz->size(), 2u);
  // The cast matters where plain char is signed: the second magic byte 0x8B would otherwise
  // compare as -117 instead of 139.
  EXPECT_EQ(static_cast<unsigned char>((*gz)[0]), 0x1F);
  EXPECT_EQ(static_cast<unsigned char>((*gz)[1]), 0x8B);
  EXPECT_EQ(ov::data::gzipInflate(*gz), text);

  auto z = ov::data::zlibDeflate(text);
  ASSERT_TRUE(z);
  EXPECT_EQ(ov::data::gzipInflate(*z), text);  // header detected
  EXPECT_EQ(ov::data::zlibInflate(*z), text);
  EXPECT_EQ(ov::data::zlibInflate(*gz), std::nullopt);

  // A gzip stream ends in eight bytes of checksum and length. Cutting five leaves the compressed
  // data whole but the trailer short, and even that must give no result.
  EXPECT_EQ(ov::data::gzipInflate(gz->substr(0, gz->size() - 5)), std::nullopt);
  EXPECT_EQ(ov::data::gzipInflate(Data("not a stream")), std::nullopt);
  // Empty input gives an engaged but empty result in both directions, so deflating nothing does
  // not even write a header.
  for (auto fn : {&ov::data::gzipDeflate, &ov::data::gzipInflate, &ov::data::zlibDeflate,
                  &ov::data::zlibInflate})
    EXPECT_EQ(fn(Data()), Data());
}

TEST(DataAdditionsTest, HexTextToBytes) {
  struct Case {
    const char* text;
    std::optional<Data> bytes;
  } cases[] = {
      {"0a ff", Data("\x0a\xff")},
      {"0AFF", Data("\x0a\xff")},
      {"abc", Data("\xab")},  // last single character ignored
      {"a", Data()},
      {"g1", Data(1, '\0')},  // a pair stops at its first non-digit
      {"1g", Data("\x01")},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Comparing optionals keeps two outcomes apart: "a" is text without a full pair and gives
    // empty data, while empty or blank text gives nullopt.
    EXPECT_EQ(ov::data::dataWithHexString(c.text), c.bytes);
  }
  EXPECT_EQ(ov::data::hexString(Data("\x0a\xff")), "0AFF");
  EXPECT_EQ(ov::data::hexString(Data()), "");
}

TEST(DataAdditionsTest, Base64) {
  struct Case {
    const char* text;
    std::optional<Data> bytes;
  } cases[] = {
      {"TWFu", Data("Man")},    {"TWE=", Data("Ma")},
      {"TQ==", Data("M")},      {"TWE", Data("Ma")},  // missing padding is fine
      {"TWFuTQ", Data("ManM")}, {"", Data()},
      {"TW*u", std::nullopt},  // outside the alphabet
      {"TW u", std::nullopt},   {"TWF\xC3\xA9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Unpadded "TWFuTQ" decodes as "Man" from its first four characters, then "M" from the last
    // two, whose 12 bits hold one byte and four spare bits. Empty text gives empty data here,
    // unlike the hexadecimal reader.
    EXPECT_EQ(ov::data::dataWithBase64EncodedString(c.text), c.bytes);
  }
  EXPECT_EQ(ov::data::base64EncodedString("Man"), "TWFu");
  EXPECT_EQ(ov::data::base64EncodedString("Ma"), "TWE=");
  EXPECT_EQ(ov::data::base64EncodedString(Data()), "");
}

TEST(DataAdditionsTest, AesRejectsBadKeysAndRoundTrips) {
  const Data key32(32, 'k'), iv16(16, 'i');
  EXPECT_EQ(ov::data::aes256EncryptWithKey("x", Data(20, 'k'), iv16), std::nullopt);
  EXPECT_EQ(ov::data::aes256EncryptWithKey("x", key32, Data(12, 'i')), std::nullopt);
  EXPECT_EQ(ov::data::aes256DecryptWithkey("x", Data(20, 'k'), iv16), std::nullopt);
  // These sizes sit on and around the 16-byte block boundary, where padding mistakes show.
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 32u}) {
    SCOPED_TRACE(n);
    const Data plain(n, 'p');
    auto enc = ov::data::aes256EncryptWithKey(plain, key32, iv16);
    ASSERT_TRUE(enc);
    // Padding adds 1 to 16 bytes, so a full block gains another one: 15 bytes become 16, but 16
    // become 32 and 0 become 16.
    EXPECT_EQ(enc->size(), (n / 16 + 1) * 16);
    EXPECT_EQ(ov::data::aes256DecryptWithkey(*enc, key32, iv16), plain);
  }
  // An empty IV is sixteen zero bytes; 16- and 24-byte keys work too.
  EXPECT_EQ(ov::data::aes256EncryptWithKey("abc", Data(16, 'k'), Data()),
            ov::data::aes256EncryptWithKey("abc", Data(16, 'k'), Data(16, '\0')));
  EXPECT_TRUE(ov::data::aes256EncryptWithKey("abc", Data(24, 'k'), iv16));
  // The wrong key fails on padding rather than producing garbage.
  auto enc = ov::data::aes256EncryptWithKey("secret", key32, iv16);
  // A padding check can accept a wrong key by chance. Key, IV and text are fixed here, so the
  // outcome is the same on every run.
  EXPECT_EQ(ov::data::aes256DecryptWithkey(*enc, Data(32, 'x'), iv16), std::nullopt);
}

TEST(DataAdditionsTest, DigestsAndText) {
  EXPECT_EQ(ov::data::MD5String(Data()), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(ov::data::MD5String("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(ov::data::MD5("abc").size(), 16u);
  EXPECT_EQ(ov::data::utf8String("h\xC3\xA9"), "h\xC3\xA9");
  EXPECT_EQ(ov::data::utf8String(Data()), "");
  // In order: a lead byte without its continuation, an overlong zero, a surrogate, a code point
  // above U+10FFFF, and a byte that UTF-8 does not use.
  for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
    EXPECT_EQ(ov::data::utf8String(bad), std::nullopt);
}

TEST(DataAdditionsTest, DataNamedReadsBundleResources) {
  // A folder of this run's own: the whole binary and its single tests run
  // side by side.
  const std::filesystem::path dir = ovtest::makeTempDir("kitadd-bundle");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir / "hud_icon") << "PNGBYTES";
  // The main bundle is shared by the tests of this process, so its path is put back before the
  // folder goes. The checks in between are EXPECTs, which let a failing run still reach the
  // restore.
  const std::string saved = ns::Bundle::main().resourcePath();
  ns::Bundle::main().setResourcePath(dir.string());
  EXPECT_EQ(ov::data::dataNamed("hud_icon"), Data("PNGBYTES"));
  EXPECT_EQ(ov::data::dataNamed("missing"), std::nullopt);
  // This path leads back to the file that was just read, so nullopt shows that the name itself is
  // refused, not that the file is missing.
  EXPECT_EQ(ov::data::dataNamed("../" + dir.filename().string() + "/hud_icon"), std::nullopt);
  ns::Bundle::main().setResourcePath(saved);
  ovtest::removeTempDir(dir);
}
