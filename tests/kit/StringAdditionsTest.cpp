// String additions: script escaping, percent-encoding, digests, validators,
// size measurement and conversions.

#include <gtest/gtest.h>

#include "kit/Additions/StringAdditions.h"
#include "platform/uikit/TextMeasurer.h"

namespace str = ov::str;

// Both escaping functions must give the same text for each row, so a change to one has to be made
// in the other. Quotes, backslashes, the named control characters, line separators and the listed
// invisible characters are escaped, while "(null)", "<null>" and Chinese text pass unchanged.
TEST(StringAdditionsTest, ScriptStringEscaping) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a'b", "a\\'b"},
      {"\n", "\\n"},
      {"say \"hi\"\r\n", "say \\\"hi\\\"\\r\\n"},
      {"\\'", "\\\\\\'"},  // backslash first: added backslashes are not doubled
      {"\b\t\v\f", "\\b\\t\\v\\f"},
      {"a\u2028b\u2029c\uFEFF", "a\\u2028b\\u2029c\\uFEFF"},
      {"\u00A0\u200D\u200F\u200E", "\\u00A0\\u200D\\u200F\\u200E"},
      {std::string("\x01", 1), std::string("\x01", 1)},  // other controls pass
      {"(null)", "(null)"},
      {"<null>", "<null>"},
      {"", ""},
      {"中文", "中文"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(str::urltojsonstring(c.in), c.out);
    EXPECT_EQ(str::urlJsonStr(c.in), c.out);
  }
}

TEST(StringAdditionsTest, PercentEncodingSets) {
  // The characters that separate parts of a URL are escaped too, so this encoding suits a single
  // query value rather than a whole address.
  EXPECT_EQ(str::URLEncodedString("a b&c=d/e?f#g"), "a%20b%26c%3Dd%2Fe%3Ff%23g");
  EXPECT_EQ(str::URLEncodedString("!*'();:@+$,%[]"), "%21%2A%27%28%29%3B%3A%40%2B%24%2C%25%5B%5D");
  EXPECT_EQ(str::URLEncodedString("Az09-._~"), "Az09-._~");
  // Each UTF-8 byte is escaped by itself: the character is E4 BD A0, which gives three escapes.
  EXPECT_EQ(str::URLEncodedString("你"), "%E4%BD%A0");
  EXPECT_EQ(str::URLEncode("a b/c"), "a%20b%2Fc");
  // Unlike URLEncodedString, which turns brackets and colons into %5B, %5D and %3A, this function
  // leaves them alone.
  EXPECT_EQ(str::urlEncode("[::1]:80"), "[::1]:80");

  // A plus sign stays a plus; it is not read as a form-encoded space.
  EXPECT_EQ(str::URLDecodedString("a%20b%E4%BD%A0+"), "a b你+");
  EXPECT_EQ(str::URLDecodedString(str::URLEncodedString("x=1&y=中")), "x=1&y=中");
  // Decoding fails as a whole, with no partial text, on a cut-off escape, on digits that are not
  // hex and on bytes that are not valid UTF-8 (%FF).
  EXPECT_EQ(str::URLDecodedString("100%"), std::nullopt);
  EXPECT_EQ(str::URLDecodedString("%zz"), std::nullopt);
  EXPECT_EQ(str::URLDecodedString("%FF"), std::nullopt);

  // The value is appended as given, with its space, so a caller who needs it encoded must do that
  // first.
  EXPECT_EQ(str::addUrlKeyAndValue("http://h/p?a=1", "b", "x y"), "http://h/p?a=1&b=x y");
}

TEST(StringAdditionsTest, DigestsAndCodes) {
  // Empty text has no digest here, although MD5 and SHA-256 both define one for empty input.
  EXPECT_EQ(str::MD5(""), std::nullopt);
  EXPECT_EQ(str::SHA256(""), std::nullopt);
  EXPECT_EQ(str::MD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(str::MD5("中文"), "a7bac2239fcdcb3a067903d8077c4a07");
  EXPECT_EQ(str::SHA1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(str::SHA256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // SHA-512 yields 64 bytes, written as two hex digits each.
  EXPECT_EQ(str::SHA512("abc")->size(), 128u);

  EXPECT_EQ(str::encodeToBase64("中"), "5Lit");
  EXPECT_EQ(str::decodeBase64("5Lit"), "中");
  // "5Li" holds E4 B8, the first two bytes of a three-byte character, so the Base64 can be read
  // but the text cannot.
  EXPECT_EQ(str::decodeBase64("5Li"), std::nullopt);   // bytes not UTF-8
  EXPECT_EQ(str::decodeBase64("5L*t"), std::nullopt);  // not Base64

  // The hex is of code points, not of UTF-8 bytes, and is not padded: A is 41 and the second
  // character, U+4E2D, is 4e2d.
  EXPECT_EQ(str::stringToHEX("A中"), "414e2d");
  // Tokens are split at spaces and may carry "0x". The last one, 141, gives A, as 0x141 cut to its
  // low byte 0x41 does.
  EXPECT_EQ(str::HEXToString("41 42 0x63 141"), "ABcA");
  // The value is taken as the character U+00E9 and comes out as its two UTF-8 bytes, not as the
  // raw byte E9.
  EXPECT_EQ(str::HEXToString("e9"), "\xC3\xA9");

  const std::string uuid = str::generateUUID();
  // 32 hex digits and four hyphens.
  EXPECT_EQ(uuid.size(), 36u);
  EXPECT_NE(uuid, str::generateUUID());
}

TEST(StringAdditionsTest, Validators) {
  struct Case {
    // A plain function pointer lets the validators share one table; a validator added here needs
    // this exact signature.
    bool (*fn)(const std::string&);
    const char* text;
    bool expected;
  } cases[] = {
      {str::isValidateMobile, "13812345678", true},
      {str::isValidateMobile, "23812345678", true},
      {str::isValidateMobile, "03812345678", false},
      {str::isValidateMobile, "1381234567", false},
      {str::isValidateMobile, "138123456789", false},
      {str::isValidateMobile, "1381234567a", false},
      {str::isChinese, "", true},
      {str::isChinese, "中文名字", true},
      {str::isChinese, "中文a", false},
      {str::isChinese, "中 文", false},
      {str::isChinese, "\u9fa6", false},  // just past the range
      {str::isPureInt, "42", true},
      {str::isPureInt, "-42", true},
      {str::isPureInt, " +7 \n", true},
      {str::isPureInt, "4.2", false},
      {str::isPureInt, "", false},
      {str::isPureInt, "-", false},
      {str::isPureInt, "12a", false},
      {str::isIPAddress, "192.168.1.254", true},
      {str::isIPAddress, "192.168.1.255", false},
      {str::isIPAddress, "192.168.1", false},
      {str::isIPAddress, "1.2.3.4.5", false},
      {str::isIPAddress, "1..2.3", true},
      {str::isIPAddress, "a.b.c.d", false},
      {str::isIPAddress, "1.2.3.-4", false},
      {str::isIPAddress, "1.2.3.99999999999999999999", false},
      {str::isEmail, "Some.One+x@Example.co", true},
      {str::isEmail, "a@b", true},
      {str::isEmail, "a@-b.com", false},
      {str::isEmail, "no-at-sign", false},
      {str::isEmail, "a b@c.com", false},
      {str::isUrl, "http://www.example.com/a/b?x=1&y=2", true},
      {str::isUrl, "https://example.com", true},
      {str::isUrl, "ftp://example.com", false},
      {str::isUrl, "http://localhost", false},
      {str::isEmpty, " \t\n\u3000", true},
      {str::isEmpty, "", true},
      {str::isEmpty, " x ", false},
  };
  // Among the limits the rows hold: a mobile number has eleven digits and does not start with 0,
  // and isPureInt allows outer white space and a sign but wants at least one digit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.fn(c.text), c.expected);
  }
}

TEST(StringAdditionsTest, ContainmentAndMatching) {
  EXPECT_TRUE(str::isIncludeString("abc", "b"));
  // An empty, null or absent search text counts as not contained, so a caller can pass an optional
  // value straight in.
  EXPECT_FALSE(str::isIncludeString("abc", ""));
  EXPECT_FALSE(str::isIncludeString("abc", ns::Value::null()));
  EXPECT_FALSE(str::isIncludeString("abc", ns::Value()));
  EXPECT_FALSE(str::isIncludeString("abc", "abcd"));

  EXPECT_TRUE(str::match("Hello World", "world"));
  // A pattern that does not compile counts as no match.
  EXPECT_FALSE(str::match("Hello", "(unclosed"));
  EXPECT_TRUE(str::matchAnyOf("JPG", {"png", "jpg"}));
  EXPECT_FALSE(str::matchAnyOf("jpeg", {"png", "jpg"}));

  EXPECT_TRUE(str::isLegalString(ns::Value("x")));
  // Only real text is legal: the number 1 fails, and so do the texts that a printed null leaves
  // behind.
  for (const ns::Value& v : {ns::Value(""), ns::Value("(null)"), ns::Value("<null>"),
                             ns::Value::null(), ns::Value(), ns::Value(1)})
    EXPECT_FALSE(str::isLegalString(v)) << v.description();
}

TEST(StringAdditionsTest, Conversions) {
  // Only the first letter of the whole text is raised; the second word is lowered like the rest.
  EXPECT_EQ(str::sentenceCapitalizedString("hELLO wORLD"), "Hello world");
  EXPECT_EQ(str::sentenceCapitalizedString("éCOLE"), "École");
  EXPECT_EQ(str::sentenceCapitalizedString(""), "");
  EXPECT_EQ(str::removeExtraSpaces("  a   b \n"), "a b");
  EXPECT_EQ(str::stringByTrim("\u3000 x y\t\n"), "x y");
  EXPECT_EQ(str::stringByTrim(" \n"), "");
  // Matching ignores case, so X and x both go, and the third argument does not reach the result.
  EXPECT_EQ(str::stringByReplacingWithRegex("aXbxc", "x", "ignored"), "abc");
  // An invalid pattern leaves the text as it was.
  EXPECT_EQ(str::stringByReplacingWithRegex("a(b", "(", ""), "a(b");
  EXPECT_EQ(str::dateFromTimestamp("2016-05-31 14:20:00"), "31/05/2016 14:20");
  // The time part is required: a date alone gives empty text.
  EXPECT_EQ(str::dateFromTimestamp("2016-05-31"), "");
  EXPECT_EQ(str::getLastName("/a/b/song.mp3"), "song");
  // Only the last extension is dropped, and below a trailing slash is skipped before the last part
  // is taken.
  EXPECT_EQ(str::getLastName("dir/archive.tar.gz"), "archive.tar");
  EXPECT_EQ(str::getLastName("noext"), "noext");
  EXPECT_EQ(str::getLastName("/a/b/"), "b");
  EXPECT_EQ(str::switchToPinYin("中文ABC"), "zhong wenabc");
}

TEST(StringAdditionsTest, SizeWithFontUsesTheTextMetrics) {
  const ui::Font font = ui::Font::systemFontOfSize(10);
  // Printable ASCII is half the font size wide; lines are round(1.2 x size) high.
  EXPECT_EQ(str::qdSizeWithFont("abcd", font, {1000, 1000}), (ui::Size{20, 12}));
  // These characters are as wide as the font size: 2 x 10 = 20, against 4 x 5 for the Latin text
  // above.
  EXPECT_EQ(str::qdSizeWithFont("中文", font, {1000, 1000}), (ui::Size{20, 12}));
  // Wrapped at the width, and cut to whole lines within the height.
  EXPECT_EQ(str::qdSizeWithFont("中文中文", font, {20, 1000}), (ui::Size{20, 24}));
  // Six characters at 20 wide need three lines, or 36; a height of 30 holds two whole lines of 12,
  // hence 24.
  EXPECT_EQ(str::qdSizeWithFont("中文中文中文", font, {20, 30}), (ui::Size{20, 24}));
  EXPECT_EQ(str::qdSizeWithFont("", font, {100, 100}), (ui::Size{0, 0}));
}
