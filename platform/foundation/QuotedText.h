#pragma once
// Text in double quotes with the usual backslash escapes, as descriptions,
// logs and JSON print it.

#include <string>
#include <string_view>

namespace ns {

// The backslash escape of '"', '\\', newline, carriage return or tab; null
// for every other character.
constexpr const char* backslashEscape(char c) noexcept {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return nullptr;
  }
}

// Appends `text` between double quotes, the characters above escaped and
// every other byte kept as it is.
void appendQuotedText(std::string& out, std::string_view text);

}  // namespace ns
