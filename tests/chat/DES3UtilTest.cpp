// The IM password cipher: 3DES-CBC, PKCS#7, Base64, under the key and IV
// settings. Known answers were made with the openssl command line tool.

#include "chat/DES3Util.h"

#include <gtest/gtest.h>

#include <string>

#include "app/StartupSettings.h"
#include "tools/sandbox/AppApiChat.h"

namespace {

class DES3UtilTest : public ::testing::Test {
 protected:
  void SetUp() override { StartupSettings::reset(); }
  void TearDown() override { StartupSettings::reset(); }
};

TEST_F(DES3UtilTest, KnownAnswersUnderTheDefaultKeyAndIv) {
  EXPECT_EQ(StartupSettings::imPasswordKey(), "Kp4Wzm8#TqLr7Vx#Bn3CdfGh");
  EXPECT_EQ(StartupSettings::imPasswordIv(), "@Xm4PqT9");
  struct Case {
    const char* plain;
    const char* sealed;
  };
  for (const Case& c : {Case{"ov20001im", "dUFgLeqsGmmg7DVrxi8khQ=="},
                        Case{"12345678", "sjQ+ZG2Rc/YpvYrr9M1WNA=="}, Case{"", "VtHEwyJKRjg="}}) {
    EXPECT_EQ(DES3Util::encrypt(c.plain), c.sealed) << c.plain;
    EXPECT_EQ(DES3Util::decrypt(c.sealed), c.plain) << c.sealed;
    // The sandbox's own copy of the cipher hands out the same text.
    EXPECT_EQ(sandbox::chat::encipherImPassword(c.plain), c.sealed) << c.plain;
  }
}

TEST_F(DES3UtilTest, RoundTripsAndWhatDoesNotDecipher) {
  // 0, 7, 8 (a whole padding block) and 16 bytes, and UTF-8 text.
  for (const std::string plain : {"", "abcdefg", "abcdefgh", "0123456789abcdef", "家长密码✓"}) {
    const std::string sealed = DES3Util::encrypt(plain);
    EXPECT_EQ(sealed.size() % 4, 0u);
    EXPECT_EQ(DES3Util::decrypt(sealed), plain) << plain;
  }
  EXPECT_EQ(DES3Util::encrypt("abcdefgh").size(), 24u);  // 16 bytes

  // Nothing that fails to decipher gives bytes: not Base64, a length that is
  // no whole block, a wrong padding, another key, no UTF-8.
  const std::string sealed = DES3Util::encrypt("ov20001im");
  for (const std::string bad :
       {"!!not base64!!", "dUFgLeqs", "", "dUFgLeqsGmmg7DVrxi8kh", "AAAAAAAAAAAAAAAAAAAAAA=="})
    EXPECT_EQ(DES3Util::decrypt(bad), "") << bad;
  StartupSettings::setIMPasswordKey("ABCDEFGHIJKLMNOPQRSTUVWX");
  EXPECT_NE(DES3Util::decrypt(sealed), "ov20001im");
  EXPECT_EQ(DES3Util::decrypt(sealed), "");
  EXPECT_EQ(DES3Util::decrypt(DES3Util::encrypt("ov20001im")), "ov20001im");
  StartupSettings::setIMPasswordKey("short");
  EXPECT_EQ(DES3Util::encrypt("x"), "");
  EXPECT_EQ(DES3Util::decrypt(sealed), "");
  StartupSettings::reset();
  EXPECT_EQ(DES3Util::decrypt(DES3Util::encrypt(std::string("\xff\xfe", 2))), "");
}

}  // namespace
