#include "platform/uikit/internal/HtmlReader.h"

#include <gtest/gtest.h>

#include <string>

namespace ui::internal {
namespace {

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i)
    out += s;
  return out;
}

// An element's text is its range of the page's text, which is kept once:
// nesting, raw-text elements, references and bytes that are not UTF-8.
TEST(HtmlReaderTest, ElementTextIsItsRangeOfThePageText) {
  const HtmlPage p = readHtml(
      "<title> A &amp; B </title><div id=a>x<b id=b>\xF0\x9F\x98\x80y<br>z</b><i>\xFF</i>"
      "<script>no</script><textarea>&lt;t&gt;</textarea></div>after<p id=open>tail");
  ASSERT_EQ(p.elements.size(), 8u);
  EXPECT_EQ(p.title, "A & B");
  auto text = [&](size_t i) { return std::string(p.textOf(p.elements[i])); };
  EXPECT_EQ(p.elements[1].tag, "div");
  EXPECT_EQ(text(1), "x\xF0\x9F\x98\x80yz\xEF\xBF\xBD<t>");
  EXPECT_EQ(text(2), "\xF0\x9F\x98\x80yz");
  EXPECT_EQ(text(3), "");  // <br>
  EXPECT_EQ(text(4), "\xEF\xBF\xBD");
  EXPECT_EQ(text(5), "");  // the script's text is not the page's
  EXPECT_EQ(text(6), "<t>");
  EXPECT_EQ(text(7), "tail");  // never closed: up to the end
  // UTF-16 ranges: the emoji counts two units.
  EXPECT_EQ(p.elements[2].unitEnd - p.elements[2].unitBegin, 4u);
  EXPECT_EQ(p.elements[1].unitEnd - p.elements[1].unitBegin, 9u);
  EXPECT_EQ(p.scripts, std::vector<std::string>{"no"});
}

// Pages built to exhaust the reader: each is read whole, with the page's
// text held once.
TEST(HtmlReaderTest, HostilePagesAreReadInOnePass) {
  // 50,000 elements never closed around 200,000 characters.
  const std::string text(200000, 't');
  HtmlPage deep = readHtml(repeat("<b>", 50000) + text);
  ASSERT_EQ(deep.elements.size(), 50000u);
  EXPECT_EQ(deep.text.size(), text.size());
  EXPECT_EQ(deep.textOf(deep.elements[0]), text);
  EXPECT_EQ(deep.textOf(deep.elements[kMaxOpenElements - 1]), text);
  EXPECT_EQ(deep.textOf(deep.elements[kMaxOpenElements]), "");  // past the open elements' bound

  // Closing tags that match nothing, each looked for among the open ones.
  HtmlPage closings = readHtml(repeat("<b>", 1000) + repeat("</i>x", 100000));
  EXPECT_EQ(closings.textOf(closings.elements[0]).size(), 100000u);

  // References that never end.
  const std::string amps(300000, '&');
  HtmlPage refs = readHtml("<p>" + amps);
  EXPECT_EQ(refs.textOf(refs.elements[0]), amps);
  EXPECT_EQ(visibleLines("<p>" + amps), std::vector<std::string>{amps});

  // A hidden element with many same-named elements inside.
  EXPECT_EQ(visibleLines("<p>before</p><div hidden>" + repeat("<div>", 50000) + "x</div>"),
            std::vector<std::string>{"before"});
  EXPECT_EQ(visibleLines("<div hidden>" + repeat("<div>x</div>", 50000) + "</div><p>after"),
            std::vector<std::string>{"after"});
}

}  // namespace
}  // namespace ui::internal
