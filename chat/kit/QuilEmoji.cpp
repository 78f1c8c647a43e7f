/*
 * Recognises bracketed face codes in UTF-8 text and swaps them for emoji or other text. One static
 * table feeds the lookup map and the length limit, both built on first use. forEachFace is the
 * single scanner: split and replacingFaces run on it, and convertToSystemEmoji works on split's
 * pieces, so they agree on what counts as a face. Positions and lengths are in bytes.
 */
#include "chat/kit/QuilEmoji.h"

#include <algorithm>
#include <map>

#include "platform/uikit/TextMeasurer.h"

namespace {

// The order matters beyond lookup: the panel fills its pages in this order, and the first entry's
// image becomes the face tab's picture.
const std::vector<QuilEmoji::Face>& faceTable() {
  static const std::vector<QuilEmoji::Face> kFaces = {
      {"[微笑]", "😊"},      {"[大笑]", "😄"},      {"[呲牙]", "😁"},    {"[偷笑]", "🤭"},
      {"[可爱]", "😋"},      {"[色]", "😍"},        {"[亲亲]", "😘"},    {"[得意]", "😎"},
      {"[调皮]", "😜"},      {"[害羞]", "😳"},      {"[疑问]", "🤔"}, {"[惊讶]", "😲"},
      {"[发呆]", "😶"},      {"[尴尬]", "😅"},      {"[流汗]", "😓"},    {"[难过]", "😞"},
      {"[流泪]", "😢"},      {"[大哭]", "😭"},      {"[发怒]", "😠"},    {"[生气]", "😡"},
      {"[睡]", "😴"},        {"[困]", "😪"},        {"[晕]", "😵"},      {"[闭嘴]", "🤐"},
      {"[再见]", "👋"},      {"[强]", "👍"},        {"[弱]", "👎"},      {"[握手]", "🤝"},
      {"[胜利]", "✌️"}, {"[OK]", "👌"},        {"[鼓掌]", "👏"},    {"[抱拳]", "🙏"},
      {"[加油]", "💪"},      {"[爱心]", "❤️"}, {"[心碎]", "💔"},    {"[玫瑰]", "🌹"},
      {"[礼物]", "🎁"},      {"[蛋糕]", "🎂"},      {"[庆祝]", "🎉"},    {"[太阳]", "☀️"},
      {"[月亮]", "🌙"},      {"[咖啡]", "☕"},      {"[啤酒]", "🍺"},
  };
  return kFaces;
}

// The transparent comparator std::less<> lets forEachFace look up a string_view without building a
// string. If a code were listed twice, emplace would keep the first emoji.
const std::map<std::string, std::string, std::less<>>& codeMap() {
  static const std::map<std::string, std::string, std::less<>> kMap = [] {
    std::map<std::string, std::string, std::less<>> m;
    for (const auto& f : faceTable())
      m.emplace(f.code, f.emoji);
    return m;
  }();
  return kMap;
}

// Longest code in bytes: a "[" further back than this cannot start a code
// that ends at the next "]", so scanning stays linear.
size_t longestCode() {
  static const size_t kLongest = [] {
    size_t n = 0;
    for (const auto& f : faceTable())
      n = std::max(n, f.code.size());
    return n;
  }();
  return kLongest;
}

// Blocks are taken whole, so "→" (U+2192) and "©" count too. A plain digit does not; a keycap is
// noticed by its U+20E3.
bool isEmojiCodePoint(char32_t c) {
  return (c >= 0x1F000 && c <= 0x1FAFF) ||  // pictographs, emoticons, flags, symbols
         (c >= 0x2600 && c <= 0x27BF) ||    // miscellaneous symbols and dingbats
         (c >= 0x2B00 && c <= 0x2BFF) ||    // arrows and stars (⭐ ⬆)
         (c >= 0x2190 && c <= 0x21FF) ||    // arrows
         (c >= 0x2300 && c <= 0x23FF) ||    // technical (⌚ ⏰)
         c == 0x200D || c == 0xFE0F || c == 0x20E3 || c == 0x3030 || c == 0x303D || c == 0x3297 ||
         c == 0x3299 || c == 0x00A9 || c == 0x00AE || c == 0x2122;
}

// Calls onFace(start, length) for each face code in `text`, in order. The
// code is the shortest bracketed text starting at the last "[" before a "]":
// "[[微笑]" holds the code "[微笑]".
template <class OnFace>
void forEachFace(std::string_view text, OnFace onFace) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('[', at);
    if (open == std::string_view::npos)
      break;
    const size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos)
      break;
    // rfind can't fail, as it finds at least the bracket at `open`. In "[[微笑]" open is 0 and close
    // is 8, so start becomes 1 and len 8, which matches.
    const size_t start = text.rfind('[', close);
    const size_t len = close - start + 1;
    if (len <= longestCode() && codeMap().contains(text.substr(start, len)))
      onFace(start, len);
    // Continues behind the "]" whether or not a code matched, so reported ranges never overlap. In
    // "[x][OK]" the first pass rejects "[x]" and the second starts at 3 and finds "[OK]".
    at = close + 1;
  }
}

}  // namespace

const std::vector<QuilEmoji::Face>& QuilEmoji::faces() {
  return faceTable();
}

bool QuilEmoji::isFaceCode(const std::string& code) {
  return codeMap().count(code) > 0;
}

std::optional<std::string> QuilEmoji::emojiForCode(const std::string& code) {
  const auto it = codeMap().find(code);
  if (it == codeMap().end())
    return std::nullopt;
  return it->second;
}

// Joining the pieces gives back the input. "hi[OK]!" becomes "hi", "[OK]" and "!"; an empty text
// gives no pieces.
std::vector<QuilEmoji::Piece> QuilEmoji::split(const std::string& text) {
  const std::string_view all(text);
  std::vector<Piece> out;
  const auto addPlain = [&out](std::string_view s) {
    if (s.empty())
      return;
    if (!out.empty() && !out.back().isFace)
      out.back().text += s;
    else
      out.push_back({std::string(s), false});
  };
  size_t plainFrom = 0;
  forEachFace(all, [&](size_t start, size_t len) {
    addPlain(all.substr(plainFrom, start - plainFrom));
    out.push_back({text.substr(start, len), true});
    plainFrom = start + len;
  });
  // The rest after the last face, or the whole text when there was none.
  addPlain(all.substr(plainFrom));
  return out;
}

std::string QuilEmoji::replacingFaces(const std::string& text, std::string_view with) {
  // split's scan, appending as it goes instead of keeping pieces.
  const std::string_view all(text);
  std::string out;
  out.reserve(text.size());
  size_t plainFrom = 0;
  // The inserted text is not scanned again, so a face code inside `with` stays a code.
  forEachFace(all, [&](size_t start, size_t len) {
    out += all.substr(plainFrom, start - plainFrom);
    out += with;
    plainFrom = start + len;
  });
  out += all.substr(plainFrom);
  return out;
}

std::string QuilEmoji::convertToSystemEmoji(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // The dereference relies on split marking as faces only texts found in the same map emojiForCode
  // searches.
  for (const auto& p : split(text))
    out += p.isFace ? *emojiForCode(p.text) : p.text;
  return out;
}

// Looks at decoded code points, so an unconverted face code such as "[微笑]" does not count as an
// emoji.
bool QuilEmoji::stringContainsEmoji(const std::string& text) {
  for (char32_t c : ui::TextMeasurer::decode(text))
    if (isEmojiCodePoint(c))
      return true;
  return false;
}
