#pragma once
// Quoting of texts in view dumps: double quotes, with \n, \" and \\ escaped.

#include <string>

namespace ui::internal {

inline std::string quote(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  // Plain runs are copied whole; only the three special characters are escaped.
  // (A byte test rather than find_first_of, which scans its set once per byte.)
  size_t from = 0;
  for (size_t at = 0; at < s.size(); ++at) {
    const char c = s[at];
    if (c != '\n' && c != '"' && c != '\\')
      continue;
    out.append(s, from, at - from);
    out += '\\';
    out += c == '\n' ? 'n' : c;
    from = at + 1;
  }
  out.append(s, from, std::string::npos);
  out += '"';
  return out;
}

}  // namespace ui::internal
