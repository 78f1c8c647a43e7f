/*
 * Checks percent-encoding against fixed tables of input and output: encoding with a set of allowed
 * characters, the older form that takes a list of extra characters to escape, and decoding, which
 * gives no value for bad input.
 */
#include "platform/foundation/PercentEncoding.h"

#include <gtest/gtest.h>

namespace {

using ns::CharacterSet;

TEST(PercentEncodingTest, AllowedSets) {
  struct Case {
    CharacterSet set;
    const char* in;
    const char* out;
  };
  // Characters outside ASCII are escaped byte by byte in UTF-8, so one Chinese character becomes
  // three escapes. The percent sign is escaped even under the unreserved set, which lets encoded
  // text be decoded without ambiguity.
  const Case cases[] = {
      {CharacterSet::urlQueryAllowed(), "a b&c=d/e?f#g", "a%20b&c=d/e?f%23g"},
      {CharacterSet::urlQueryAllowed(), "中", "%E4%B8%AD"},
      {CharacterSet::urlPathAllowed(), "/a b/c?d", "/a%20b/c%3Fd"},
      {CharacterSet::urlHostAllowed(), "[::1]:80/x y", "[::1]:80%2Fx%20y"},
      {CharacterSet::alphanumerics(), "a-b_c.9", "a%2Db%5Fc%2E9"},
      {CharacterSet::unreserved(), "-._~%", "-._~%25"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ns::percentEncode(c.in, c.set), c.out) << c.in;
}

TEST(PercentEncodingTest, LegacyEscapingOfReservedCharacters) {
  // These characters are escaped in addition to those the function escapes anyway, such as the
  // space and the quotes. The percent sign is among them, so here "%" becomes "%25".
  const std::string reserved = "!*'();:@&=+$,/?%#[]";
  EXPECT_EQ(ns::percentEscapeLegacy("a+b c/d?e=f&g#h%i~", reserved),
            "a%2Bb%20c%2Fd%3Fe%3Df%26g%23h%25i~");
  EXPECT_EQ(ns::percentEscapeLegacy("!*'();:@&=+$,/?%#[]", reserved),
            "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
  EXPECT_EQ(ns::percentEscapeLegacy("家 \"<>", reserved), "%E5%AE%B6%20%22%3C%3E");
  // Without extras, URL characters (including %) pass.
  EXPECT_EQ(ns::percentEscapeLegacy("a/b?c=%20 d", ""), "a/b?c=%20%20d");
}

TEST(PercentEncodingTest, Decoding) {
  // Hex digits are taken in either case, and a plus sign stays a plus instead of turning into a
  // space.
  EXPECT_EQ(ns::percentDecode("%E4%B8%AD%e6%96%87+x"), "中文+x");
  EXPECT_EQ(ns::percentDecode(""), "");
  // The first three are broken escapes. The last two are well-formed escapes whose bytes are not
  // UTF-8: FF never occurs in it, and E4 B8 lacks its third byte.
  for (const char* bad : {"%", "a%2", "%zz", "%FF", "%E4%B8"}) {
    EXPECT_FALSE(ns::percentDecode(bad).has_value()) << bad;
  }
  const std::string text = "k=v&名=值 /?#";
  EXPECT_EQ(ns::percentDecode(ns::percentEncode(text, CharacterSet::alphanumerics())), text);
}

}  // namespace
