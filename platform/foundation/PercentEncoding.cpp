/*
 * Escapes and unescapes text byte by byte, with a 128-bit set deciding which ASCII bytes pass as
 * they are. The URL sets add punctuation to the unreserved characters, and the legacy rule builds
 * its own set and then uses the same encoder. Decoding needs no set.
 */
#include "platform/foundation/PercentEncoding.h"

#include "platform/foundation/Digits.h"
#include "platform/foundation/Utf16.h"

namespace ns {
namespace {

const char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const char kUnreserved[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
const char kSubDelims[] = "!$&'()*+,;=";

}  // namespace

CharacterSet::CharacterSet(const std::string& chars) {
  add(chars);
}

CharacterSet& CharacterSet::add(const std::string& chars) {
  for (unsigned char c : chars) {
    // Bytes from 128 up lie outside the bitset, where set() would throw, so they are ignored.
    if (c < 128)
      bits_.set(c);
  }
  return *this;
}

CharacterSet& CharacterSet::remove(const std::string& chars) {
  for (unsigned char c : chars) {
    if (c < 128)
      bits_.reset(c);
  }
  return *this;
}

CharacterSet CharacterSet::urlQueryAllowed() {
  return CharacterSet(kUnreserved).add(kSubDelims).add(":@/?");
}
CharacterSet CharacterSet::urlFragmentAllowed() {
  return urlQueryAllowed();
}
CharacterSet CharacterSet::urlPathAllowed() {
  return CharacterSet(kUnreserved).add(kSubDelims).add(":@/");
}
CharacterSet CharacterSet::urlHostAllowed() {
  return CharacterSet(kUnreserved).add(kSubDelims).add(":[]");
}
CharacterSet CharacterSet::urlUserAllowed() {
  return CharacterSet(kUnreserved).add(kSubDelims);
}
CharacterSet CharacterSet::alphanumerics() {
  return CharacterSet(kAlnum);
}
CharacterSet CharacterSet::unreserved() {
  return CharacterSet(kUnreserved);
}

std::string percentEncode(const std::string& text, const CharacterSet& allowed) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (allowed.contains(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits come first: a space, 0x20, becomes %20.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string percentEscapeLegacy(const std::string& text, const std::string& alsoEscape) {
  CharacterSet legal(kUnreserved);
  // The percent sign counts as legal, so an existing %20 stays unchanged unless alsoEscape lists
  // '%'.
  legal.add(kSubDelims).add(":/?#[]@%");
  legal.remove(alsoEscape);
  return percentEncode(text, legal);
}

std::optional<std::string> percentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A missing digit counts as -1, so text ending in "%" or "%4" is refused without reading past
    // its end.
    int hi = i + 1 < text.size() ? hexDigitValue(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? hexDigitValue(text[i + 2]) : -1;
    if (hi < 0 || lo < 0)
      return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // Checked on the whole output, because one character can span several escapes, as in %C3%A9.
  if (!isValidUtf8(out))
    return std::nullopt;
  return out;
}

}  // namespace ns
