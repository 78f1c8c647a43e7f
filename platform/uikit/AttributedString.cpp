/*
 * Holds styled text as one UTF-8 string plus a list of attribute runs whose positions count UTF-16
 * units, so edits convert through UTF-16 helpers instead of using byte offsets. Runs may overlap
 * or leave gaps, and their order in the list decides which value wins when attributes are read
 * back. Insertion and deletion both go through one replace operation, which rebuilds text and runs
 * together so that they stay aligned.
 */
#include "platform/uikit/AttributedString.h"

#include <algorithm>

#include "platform/foundation/Utf16.h"
#include "platform/uikit/TextMeasurer.h"

namespace ui {

AttributedString::AttributedString(std::string text, TextAttributes attrs)
    : text_(std::move(text)) {
  // Plain text gets no run at all. Empty text with attributes gets a run of length 0, which
  // attributesAt never matches.
  if (attrs != TextAttributes{})
    runs_.push_back({0, length(), attrs});
}

int64_t AttributedString::length() const {
  return TextMeasurer::utf16Length(text_);
}

AttributedString AttributedString::fromHTML(const std::string& html) {
  std::string text;
  bool inTag = false;
  // One pass over the bytes, with inTag as the only state: "<p>a &lt; b</p>" becomes "a < b"
  // followed by a newline.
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
          // The loop's own ++i steps over the last character: for "&lt;" i moves by 3 here and by
          // 1 there.
          i += e.size() - 1;
          done = true;
          break;
        }
      }
      if (done)
        continue;
    }
    // An ampersand that starts none of the listed entities also ends up here and is kept as it
    // stands.
    text += c;
  }
  AttributedString s(text);
  s.html_ = html;
  return s;
}

void AttributedString::append(const AttributedString& other) {
  // Taken before text_ grows: appending to "ab" must move a run at 0 to 2.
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
  // Clips a range that runs past the end: with 5 units, location 3 and length 10 leave a length of
  // 2.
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
      // The test is whether the optional is set, not its value: an underline of false still
      // overrides an earlier true, while an unset field keeps what earlier runs gave.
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
    take(out.lineBreakMode, a.lineBreakMode);
    take(out.attachment, a.attachment);
  }
  return out;
}

AttributedString AttributedString::withAttachment(const TextAttachment& attachment,
                                                  TextAttributes attrs) {
  // Replaces any attachment the caller left in attrs.
  attrs.attachment = attachment;
  return AttributedString(kAttachmentCharacter, std::move(attrs));
}

void AttributedString::replaceCharactersInRange(Range range, const AttributedString& with) {
  const int64_t total = length();
  const int64_t from = std::clamp<int64_t>(range.location, 0, total);
  const int64_t to =
      std::clamp<int64_t>(range.location + std::max<int64_t>(range.length, 0), from, total);
  const int64_t inserted = with.length();
  // How far text after the edit moves. Replacing {2, 2} in "abcdef" with "XYZ" gives from 2, to 4
  // and shift 1, so a run over all six units becomes {0, 2} and {5, 2}.
  const int64_t shift = inserted - (to - from);

  std::string text = ns::utf16Substring(text_, 0, static_cast<size_t>(from));
  text += with.text_;
  text += ns::utf16Substring(text_, static_cast<size_t>(to), static_cast<size_t>(total - to));

  // A run is cut into the part before the edit and the part after it.
  std::vector<Run> runs;
  for (const auto& r : runs_) {
    const int64_t end = r.location + r.length;
    if (r.location < from)
      runs.push_back({r.location, std::min(end, from) - r.location, r.attributes});
    // Not an else: a run that spans the edit yields both pieces, and a pure insertion inside a run
    // splits it in two.
    if (end > to) {
      const int64_t start = std::max(r.location, to);
      runs.push_back({start + shift, end - start, r.attributes});
    }
  }
  for (auto r : with.runs_) {
    r.location += from;
    runs.push_back(std::move(r));
  }
  // Members are assigned only once `with` has been fully read, so a string can be replaced with
  // itself.
  text_ = std::move(text);
  runs_ = std::move(runs);
  // The stored HTML no longer matches the edited text.
  html_.clear();
}

// A location past the end is clamped, which makes this an append.
void AttributedString::insert(const AttributedString& s, int64_t location) {
  replaceCharactersInRange({location, 0}, s);
}

void AttributedString::deleteCharactersInRange(Range range) {
  replaceCharactersInRange(range, AttributedString());
}

AttributedString AttributedString::attributedSubstring(Range range) const {
  const int64_t total = length();
  const int64_t from = std::clamp<int64_t>(range.location, 0, total);
  const int64_t to =
      std::clamp<int64_t>(range.location + std::max<int64_t>(range.length, 0), from, total);
  AttributedString out(
      ns::utf16Substring(text_, static_cast<size_t>(from), static_cast<size_t>(to - from)));
  // Runs keep their order, so later ones still win in the copy; those that miss the range are
  // dropped.
  for (const auto& r : runs_) {
    const int64_t start = std::max(r.location, from);
    const int64_t end = std::min(r.location + r.length, to);
    if (start < end)
      out.runs_.push_back({start - from, end - start, r.attributes});
  }
  return out;
}

std::vector<AttributedString::AttachmentAt> AttributedString::attachments() const {
  std::vector<AttachmentAt> out;
  // Converted so that i is the same UTF-16 index the runs use.
  const std::u16string units = ns::toUtf16(text_);
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i] != u'\uFFFC')
      continue;
    // The character alone is not enough: a U+FFFC with no attachment in force is skipped.
    auto a = attributesAt(static_cast<int64_t>(i)).attachment;
    if (a)
      out.push_back({static_cast<int64_t>(i), std::move(*a)});
  }
  return out;
}

}  // namespace ui
