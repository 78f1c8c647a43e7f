#pragma once
// Quoting of texts in view dumps: double quotes, with \n, \" and \\ escaped.

#include <string>

namespace ui::internal {

inline std::string quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace ui::internal
