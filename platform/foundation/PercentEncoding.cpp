#include "platform/foundation/PercentEncoding.h"

namespace ns {
namespace {

const char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const char kUnreserved[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
const char kSubDelims[] = "!$&'()*+,;=";

int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool validUtf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c < 0xE0) {
      len = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c < 0xF0) {
      len = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c < 0xF5) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n)
      return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

CharacterSet::CharacterSet(const std::string& chars) {
  add(chars);
}

CharacterSet& CharacterSet::add(const std::string& chars) {
  for (unsigned char c : chars) {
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
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string percentEscapeLegacy(const std::string& text, const std::string& alsoEscape) {
  CharacterSet legal(kUnreserved);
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
    int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (hi < 0 || lo < 0)
      return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (!validUtf8(out))
    return std::nullopt;
  return out;
}

}  // namespace ns
