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

// What a reader sees of pages built to stop the reading: each is read in one
// pass over the page (the runner reads them on every print), with the text a
// browser would show.
TEST(HtmlReaderTest, VisibleLinesOfHostilePages) {
  // 40,000 hidden elements of distinct names (1 MB), each followed by text.
  std::string distinct = "<p>top</p>";
  for (int i = 0; i < 40000; ++i) {
    const std::string tag = "e" + std::to_string(i);
    distinct += "<" + tag + " hidden>secret</" + tag + ">v";
  }
  // The same, none of them closed: the first hides the rest of the page.
  std::string unclosed = "<p>top</p>";
  for (int i = 0; i < 40000; ++i)
    unclosed += "<e" + std::to_string(i) + " style='display:none'>secret";
  struct Case {
    std::string name;
    std::string html;
    std::vector<std::string> lines;
  } cases[] = {
      {"distinct hidden names", distinct,
       [] {
         std::vector<std::string> l{"top"};
         l.insert(l.end(), 40000, "v");
         return l;
       }()},
      {"hidden and never closed", unclosed, {"top"}},
      // A name is matched whole: <divider> is no <div>.
      {"names matched whole", "<div hidden><divider>x</divider>y</div>shown", {"shown"}},
      // A script's text holds no tags, hidden or not.
      {"script inside hidden", "<div hidden><script>'</div>'</script>secret</div>shown", {"shown"}},
      {"comment inside hidden", "<div hidden><!-- </div> -->secret</div>shown", {"shown"}},
      {"head with nested head", "<head><head></head>t</head><p>body", {"body"}},
      {"unmatched end tags", repeat("<b>", 600) + repeat("</i>x", 200000), {repeat("x", 200000)}},
      {"hidden inside hidden",
       repeat("<span hidden>", 30000) + "a" + repeat("</span>", 30000) + "b",
       {"b"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(visibleLines(c.html), c.lines) << c.name;
}

// End tags that match no open element are passed over without looking at the
// open elements; end tags that match close what they walk.
TEST(HtmlReaderTest, EndTagsCloseTheInnermostOfTheirName) {
  // 4 MiB of end tags matching nothing, under the most open elements there are.
  HtmlPage unmatched =
      readHtml(repeat("<b>", kMaxOpenElements) + "t" + repeat("</i>", 1 << 20) + "u</b>v");
  ASSERT_EQ(unmatched.elements.size(), kMaxOpenElements);
  EXPECT_EQ(unmatched.textOf(unmatched.elements[0]), "tuv");
  EXPECT_EQ(unmatched.textOf(unmatched.elements[kMaxOpenElements - 1]), "tu");

  HtmlPage nested = readHtml("<i><b><i>x</i>y</b>z</i>w<i>q<b>r</i>s</b><p>end");
  auto text = [&](size_t i) { return std::string(nested.textOf(nested.elements[i])); };
  ASSERT_EQ(nested.elements.size(), 6u);
  EXPECT_EQ(text(0), "xyz");
  EXPECT_EQ(text(1), "xy");
  EXPECT_EQ(text(2), "x");
  EXPECT_EQ(text(3), "qr");  // its end tag closes the <b> inside too
  EXPECT_EQ(text(4), "r");
  EXPECT_EQ(text(5), "end");  // "s" belongs to no element: the </b> matched nothing

  // An element past the bound of open elements is never open: its end tag
  // matches nothing.
  HtmlPage bound = readHtml(repeat("<b>", kMaxOpenElements) + "<i>x</i>y</b>z");
  EXPECT_EQ(bound.textOf(bound.elements[kMaxOpenElements]), "");
  EXPECT_EQ(bound.textOf(bound.elements[kMaxOpenElements - 1]), "xy");
}

}  // namespace
}  // namespace ui::internal
