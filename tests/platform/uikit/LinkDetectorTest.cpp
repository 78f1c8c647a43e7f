#include "platform/uikit/LinkDetector.h"

#include <gtest/gtest.h>

using ui::LinkDetector;
using ui::LinkMatch;

TEST(LinkDetector, FindsWebLinksWithTheirUtf16RangesAndUrls) {
  struct Case {
    const char* text;
    std::vector<LinkMatch> expected;
  };
  const Case cases[] = {
      {"see http://a.com/x?y=1.", {{{4, 18}, "http://a.com/x?y=1"}}},
      {"HTTPS://Example.com/P", {{{0, 21}, "HTTPS://Example.com/P"}}},
      // Chinese text around the link ends it; "www." gains a scheme.
      {"去www.baidu.com看看", {{{1, 13}, "http://www.baidu.com"}}},
      // UTF-16 ranges: the emoji before the link counts two units.
      {"\xF0\x9F\x98\x80 http://a.b", {{{3, 10}, "http://a.b"}}},
      // Brackets: a balanced pair stays, a lone closing one is left out.
      {"(see https://x.org/a_(b))", {{{5, 19}, "https://x.org/a_(b)"}}},
      {"two: http://a.cn, www.b.cn!", {{{5, 11}, "http://a.cn"}, {{18, 8}, "http://www.b.cn"}}},
      // Not links: a start inside a word or an address, or no host.
      {"awww.x.com", {}},
      {"user@www.x.com", {}},
      {"http:// nothing", {}},
      {"www.", {}},
      {"ftp://a.com", {}},
      {"", {}},
  };
  LinkDetector detector;
  for (const auto& c : cases)
    EXPECT_EQ(detector.matchesInString(c.text), c.expected) << c.text;
}

TEST(LinkDetector, MalformedUtf8NeverCrashes) {
  LinkDetector detector;
  auto m = detector.matchesInString("\xFF\xFE http://x.io \xC3");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].url, "http://x.io");
  EXPECT_EQ(m[0].range.location, 3);
}
