#include "platform/uikit/AttributedString.h"

#include "platform/uikit/TextMeasurer.h"

namespace ui {

AttributedString::AttributedString(std::string text, TextAttributes attrs)
    : text_(std::move(text)) {
  if (attrs != TextAttributes{})
    runs_.push_back({0, length(), attrs});
}

int64_t AttributedString::length() const {
  return TextMeasurer::utf16Length(text_);
}

AttributedString AttributedString::fromHTML(const std::string& html) {
  std::string text;
  bool inTag = false;
  for (size_t i = 0; i < html.size(); ++i) {
    char c = html[i];
    if (inTag) {
      if (c == '>')
        inTag = false;
      continue;
    }
    if (c == '<') {
      // Line breaks and paragraph ends become newlines.
      if (html.compare(i, 3, "<br") == 0 || html.compare(i, 4, "</p>") == 0)
        text += '\n';
      inTag = true;
      continue;
    }
    if (c == '&') {
      static const std::pair<const char*, const char*> kEntities[] = {
          {"&amp;", "&"},   {"&lt;", "<"},  {"&gt;", ">"},
          {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
      bool done = false;
      for (auto& [ent, rep] : kEntities) {
        std::string e(ent);
        if (html.compare(i, e.size(), e) == 0) {
          text += rep;
          i += e.size() - 1;
          done = true;
          break;
        }
      }
      if (done)
        continue;
    }
    text += c;
  }
  AttributedString s(text);
  s.html_ = html;
  return s;
}

void AttributedString::append(const AttributedString& other) {
  int64_t offset = length();
  text_ += other.text_;
  for (auto r : other.runs_) {
    r.location += offset;
    runs_.push_back(r);
  }
}

void AttributedString::addAttributes(const TextAttributes& attrs, int64_t location, int64_t len) {
  int64_t total = length();
  if (location < 0 || len <= 0 || location >= total)
    return;
  if (location + len > total)
    len = total - location;
  runs_.push_back({location, len, attrs});
}

TextAttributes AttributedString::attributesAt(int64_t index) const {
  TextAttributes out;
  for (const auto& r : runs_) {
    if (index < r.location || index >= r.location + r.length)
      continue;
    // Later runs win for every attribute they set.
    const auto take = [](auto& into, const auto& from) {
      if (from)
        into = from;
    };
    const auto& a = r.attributes;
    take(out.font, a.font);
    take(out.foregroundColor, a.foregroundColor);
    take(out.backgroundColor, a.backgroundColor);
    take(out.lineSpacing, a.lineSpacing);
    take(out.kern, a.kern);
    take(out.alignment, a.alignment);
    take(out.underline, a.underline);
    take(out.link, a.link);
  }
  return out;
}

}  // namespace ui
