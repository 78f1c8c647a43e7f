#pragma once
// The web view's reading of a page: a forgiving tag scanner that finds the
// title, inline scripts, the body's onload, and the elements with their
// attributes and text. It never fails (malformed markup yields what could be
// read) and runs in time and memory linear in the page: the page's text is
// kept once, in document order, and an element's text is its range of it;
// at most kMaxOpenElements elements are open at once (a start tag past them
// is read as an element without text). Its page is read as a browser
// decodes it: bytes that break UTF-8 become U+FFFD first, one for each
// maximal broken part (ns::toValidUtf8), so every text read is valid UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui::internal {

struct HtmlElement {
  std::string tag;  // lower case
  std::vector<std::pair<std::string, std::string>> attrs;  // names lower case, values decoded
  // The element's text (its own and its descendants', decoded, without
  // scripts and styles): bytes [textBegin, textEnd) of the page's text, and
  // the same range in UTF-16 units.
  size_t textBegin = 0;
  size_t textEnd = 0;
  size_t unitBegin = 0;
  size_t unitEnd = 0;

  std::optional<std::string> attr(std::string_view name) const;
};

struct HtmlPage {
  std::string title;  // blanks collapsed
  std::vector<std::string> scripts;  // inline scripts in document order
  std::optional<std::string> bodyOnload;
  std::vector<HtmlElement> elements;  // document order
  // The text inside elements, in document order.
  std::string text;

  std::string_view textOf(const HtmlElement& el) const {
    return std::string_view(text).substr(el.textBegin, el.textEnd - el.textBegin);
  }
};

inline constexpr size_t kMaxOpenElements = 512;

HtmlPage readHtml(std::string_view html);

// The text a reader sees: the body's text without scripts, styles, the head
// and hidden elements, one line per block (paragraphs, divisions, list
// items, headings, line breaks), blanks collapsed, empty lines left out.
std::vector<std::string> visibleLines(std::string_view html);

// Runs of blanks become one space; no blanks at either end.
std::string collapseBlanks(std::string_view s);
// Whether `s` starts with `prefix` (lower case), ASCII case ignored.
bool startsWithNoCase(std::string_view s, std::string_view prefix);

}  // namespace ui::internal
