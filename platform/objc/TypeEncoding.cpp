/*
 * Splits method encodings into their types and builds them. Parsing rests on typeLength, which
 * measures one type at the front of the text and reports 0 for a broken one; the method-level
 * functions step from type to type with it, skipping the offset digits between.
 */
#include "platform/objc/TypeEncoding.h"

#include <cctype>
#include <cstring>

namespace objc {

namespace {

// strchr also finds the terminating NUL, hence the second test.
bool isQualifier(char c) {
  return std::strchr("rnNoORV", c) != nullptr && c != '\0';
}

// Length of a bracketed type starting at `s[0]` (an opening bracket), nested
// brackets and quoted names included; 0 when it is not closed.
size_t bracketedLength(std::string_view s) {
  int depth = 0;
  // Brackets inside a quoted name must not change the depth.
  bool quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      if (c == '"')
        quoted = false;
      continue;
    }
    switch (c) {
      case '"':
        quoted = true;
        break;
      case '{':
      case '(':
      case '[':
        ++depth;
        break;
      case '}':
      case ')':
      case ']':
        if (--depth == 0)
          return i + 1;
        break;
      default:
        break;
    }
  }
  return 0;
}

size_t skipOffset(std::string_view s, size_t pos) {
  if (pos < s.size() && (s[pos] == '-' || s[pos] == '+'))
    ++pos;
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])))
    ++pos;
  return pos;
}

}  // namespace

size_t typeLength(std::string_view enc) {
  size_t i = 0;
  while (i < enc.size() && isQualifier(enc[i]))
    ++i;
  if (i >= enc.size())
    return 0;
  char c = enc[i];
  switch (c) {
    case '@':
      if (i + 1 < enc.size() && enc[i + 1] == '?')
        return i + 2;
      // For @"NSString" the closing quote is at index 10, so the length is 11.
      if (i + 1 < enc.size() && enc[i + 1] == '"') {
        size_t close = enc.find('"', i + 2);
        return close == std::string_view::npos ? 0 : close + 1;
      }
      return i + 1;
    case '{':
    case '(':
    case '[': {
      size_t n = bracketedLength(enc.substr(i));
      return n ? i + n : 0;
    }
    case '^': {
      // Measures the pointee recursively; a broken one makes the whole pointer type broken.
      size_t n = typeLength(enc.substr(i + 1));
      return n ? i + 1 + n : 0;
    }
    // Digits after b belong to the type, so b3 has length 2.
    case 'b': {
      size_t j = i + 1;
      while (j < enc.size() && std::isdigit(static_cast<unsigned char>(enc[j])))
        ++j;
      return j;
    }
    default:
      // A digit cannot start a type; it would be a stray offset.
      if (std::isdigit(static_cast<unsigned char>(c)))
        return 0;
      return i + 1;
  }
}

std::string methodReturnType(std::string_view enc) {
  size_t n = typeLength(enc);
  return std::string(enc.substr(0, n));
}

std::vector<std::string> methodArgumentTypes(std::string_view enc) {
  std::vector<std::string> out;
  size_t n = typeLength(enc);
  if (!n)
    return out;
  // Skips the number after the return type, which is the total argument size.
  size_t pos = skipOffset(enc, n);
  while (pos < enc.size()) {
    size_t len = typeLength(enc.substr(pos));
    if (!len)
      break;
    out.emplace_back(enc.substr(pos, len));
    pos = skipOffset(enc, pos + len);
  }
  return out;
}

std::string methodTypeEncoding(std::string_view returnType,
                               std::initializer_list<ArgumentType> args) {
  size_t offset = 16;  // receiver and selector
  std::string tail = "@0:8";
  for (const auto& a : args) {
    tail += a.encoding;
    tail += std::to_string(offset);
    // Arguments under 4 bytes still take 4: v with B (1 byte) and @ (8 bytes) gives offsets 16 and
    // 20, total 28, so "v28@0:8B16@20".
    offset += a.size < 4 ? 4 : a.size;
  }
  return std::string(returnType) + std::to_string(offset) + tail;
}

}  // namespace objc
