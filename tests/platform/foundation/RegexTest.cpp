/*
 * Checks regular expressions over UTF-8 text: matching a whole text, finding matches with their
 * positions, replacing, and failing on bad patterns. Positions come in two units, UTF-16 units and
 * bytes, and the tests use text where the two differ. The last test feeds long input that would
 * strain a backtracking matcher.
 */
#include "platform/foundation/Regex.h"

#include <gtest/gtest.h>

namespace {

using ns::Regex;

TEST(RegexTest, WholeTextPatterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  // Each part of the domain must begin and end with a letter or digit and has at most 1 + 61 + 1 =
  // 63 characters, which is why "a@-example.com" does not match.
  const char* kEmail =
      "^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\\.[a-zA-"
      "Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$";
  // This pattern has no anchors and relies on regexMatches covering the whole text.
  const char* kUrl = "http(s)?:\\/\\/([\\w-]+\\.)+[\\w-]+(\\/[\\w- .\\/?%&=]*)?";
  const Case cases[] = {
      {"^[一-龥]*$", "", true},
      {"^[一-龥]*$", "张三", true},
      {"^[一-龥]*$", "张a", false},
      {"^[一-龥]*$", "张😀", false},  // outside the BMP, still one code point
      {"^[1-9]\\d{10}$", "13812345678", true},
      {"^[1-9]\\d{10}$", "03812345678", false},
      {"^[1-9]\\d{10}$", "1381234567", false},
      {"^1[3-9]\\d{9}$", "12812345678", false},
      {"^1[3-9]\\d{9}$", "19912345678", true},
      {kEmail, "a.b+c@example.co", true},
      {kEmail, "a@-example.com", false},
      {kUrl, "https://www.example.com/a/b?x=1&y=2", true},
      {kUrl, "ftp://example.com", false},
      {"abc", "xabc", false},  // whole text, not a search
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ns::regexMatches(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
  }
}

TEST(RegexTest, RangesInUtf16AndBytes) {
  auto r = Regex::create("[一-龥]+");
  ASSERT_TRUE(r);
  // "😀" is two UTF-16 units and four bytes; "中文" starts at unit 3, byte 5.
  auto all = r->allMatches("😀a中文b汉");
  ASSERT_EQ(all.size(), 2u);
  // The same match measured twice: each of its two characters is one UTF-16 unit but three bytes,
  // so the length is 2 and the byte length 6.
  EXPECT_EQ(all[0].location, 3u);
  EXPECT_EQ(all[0].length, 2u);
  EXPECT_EQ(all[0].byteOffset, 5u);
  EXPECT_EQ(all[0].byteLength, 6u);
  EXPECT_EQ(all[0].text(), "中文");
  EXPECT_EQ(all[1].text(), "汉");

  auto g = Regex::create("(\\d+)-(x)?(\\d+)")->firstMatch("tel 010-1234");
  ASSERT_TRUE(g);
  EXPECT_EQ(*g->groups[1], "010");
  // A group that took no part in the match has no value, which differs from one that matched an
  // empty string. The later group keeps its number.
  EXPECT_FALSE(g->groups[2].has_value());
  EXPECT_EQ(*g->groups[3], "1234");
}

TEST(RegexTest, ReplaceCaseAndErrors) {
  EXPECT_EQ(Regex::create("[ ]+")->replace("  a   b ", " "), " a b ");
  // In the template, $1 and $2 insert groups, and a backslash before the dollar sign makes it
  // literal.
  EXPECT_EQ(Regex::create("(\\w+)@(\\w+)")->replace("me@host", "$2 at $1 \\$"), "host at me $");
  auto ci = Regex::create("ABC", Regex::kCaseInsensitive);
  EXPECT_TRUE(ci->search("xxabcxx"));
  EXPECT_FALSE(Regex::create("ABC")->search("xxabcxx"));

  std::string error;
  EXPECT_FALSE(Regex::create("([a-", 0, &error).has_value());
  EXPECT_FALSE(error.empty());
  // A pattern that does not compile matches nothing, not even a text identical to it.
  EXPECT_FALSE(ns::regexMatches("(", "("));

  // Invalid UTF-8 reads as U+FFFD and keeps byte offsets right.
  auto m =
      Regex::create("b")->firstMatch(std::string("a\xff"
                                                 "b"));
  ASSERT_TRUE(m);
  // The bad byte counts as one byte and one UTF-16 unit, so "b" is at 2 in both. Measuring the
  // replacement character instead, which takes three bytes in UTF-8, would give byte offset 4.
  EXPECT_EQ(m->byteOffset, 2u);
  EXPECT_EQ(m->location, 2u);
}

TEST(RegexTest, LongAndHostileInputsEndCleanly) {
  std::string spaces(200000, ' ');
  EXPECT_EQ(Regex::create("[ ]+")->replace("a" + spaces + "b", " "), "a b");
  // The group repeats 200000 times, so a matcher that recursed once per repetition could run out
  // of stack.
  EXPECT_TRUE(Regex::create("(a|b)*c?")->matches(std::string(200000, 'a')));
  // Catastrophic backtracking stops at the work limit instead of hanging.
  EXPECT_FALSE(Regex::create("(a+)+$")->matches(std::string(40, 'a') + "!"));
}

}  // namespace
