// fuzz-links: ov_uikit
// The web view's page reader on arbitrary bytes: it must never crash, every
// element's text must be a range of the page's text in both bytes and UTF-16
// units, and every text read (the page's text, its title, scripts, attribute
// values, the visible lines) must be valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Utf16.h"
#include "platform/uikit/internal/HtmlReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  const ui::internal::HtmlPage page = ui::internal::readHtml(html);
  if (!ns::isValidUtf8(page.text) || !ns::isValidUtf8(page.title))
    std::abort();
  for (const std::string& script : page.scripts) {
    if (!ns::isValidUtf8(script))
      std::abort();
  }
  // UTF-16 units before each byte of the text (0 inside a sequence).
  std::vector<size_t> units(page.text.size() + 1, 0);
  for (size_t i = 0, u = 0; i <= page.text.size();) {
    units[i] = u;
    if (i == page.text.size())
      break;
    const size_t n = ns::utf8SequenceLength(page.text, i);
    u += n == 4 ? 2 : 1;
    i += n;
  }
  for (const auto& el : page.elements) {
    if (el.textBegin > el.textEnd || el.textEnd > page.text.size() ||
        units[el.textBegin] != el.unitBegin || units[el.textEnd] != el.unitEnd)
      std::abort();
    for (const auto& attr : el.attrs) {
      if (!ns::isValidUtf8(attr.second))
        std::abort();
    }
  }
  for (const std::string& line : ui::internal::visibleLines(html)) {
    if (!ns::isValidUtf8(line))
      std::abort();
  }
  return 0;
}
