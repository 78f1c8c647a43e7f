#include "platform/uikit/TextEditing.h"

#include "platform/foundation/Utf16.h"
#include "platform/uikit/TextMeasurer.h"

namespace ui {

std::optional<std::string> TextEditing::replace(const std::string& text,
                                                Range range,
                                                const std::string& replacement) {
  if (range.location < 0 || range.length < 0)
    return std::nullopt;
  if (ns::isValidUtf8(text) && ns::isValidUtf8(replacement)) {
    // Valid texts are cut at the bytes where the UTF-16 offsets fall, in one
    // pass and without decoding, so a long paste costs time linear in the text.
    std::optional<size_t> start, end;
    int64_t unit = 0;
    for (size_t i = 0;;) {
      if (unit == range.location)
        start = i;
      if (unit == range.location + range.length)
        end = i;
      if (i >= text.size())
        break;
      // The text is valid UTF-8, so the lead byte alone gives the length.
      const auto lead = static_cast<unsigned char>(text[i]);
      const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      unit += n == 4 ? 2 : 1;
      i += n;
    }
    if (!start || !end)
      return std::nullopt;
    std::string out;
    out.reserve(*start + replacement.size() + (text.size() - *end));
    out.append(text, 0, *start).append(replacement).append(text, *end, std::string::npos);
    return out;
  }
  std::u32string cps = TextMeasurer::decode(text);
  // Map UTF-16 offsets to code point indexes.
  int64_t unit = 0;
  std::optional<size_t> start, end;
  for (size_t i = 0; i <= cps.size(); ++i) {
    if (unit == range.location)
      start = i;
    if (unit == range.location + range.length)
      end = i;
    if (i < cps.size())
      unit += cps[i] >= 0x10000 ? 2 : 1;
  }
  if (!start || !end)
    return std::nullopt;
  std::u32string out = cps.substr(0, *start) + TextMeasurer::decode(replacement) + cps.substr(*end);
  return TextMeasurer::encode(out);
}

Range TextEditing::lastCharacter(const std::string& text) {
  std::u32string cps = TextMeasurer::decode(text);
  if (cps.empty())
    return {0, 0};
  int64_t len = TextMeasurer::utf16Length(text);
  int64_t last = cps.back() >= 0x10000 ? 2 : 1;
  return {len - last, last};
}

}  // namespace ui
