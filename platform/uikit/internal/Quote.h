#pragma once
// Quoting of texts in view dumps: double quotes, with \n, \" and \\ escaped.

#include <string>

namespace ui::internal {

inline std::string quote(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  // Plain runs are copied whole; only the three special characters are escaped.
  for (size_t from = 0; from < s.size();) {
    const size_t at = s.find_first_of("\n\"\\", from);
    out.append(s, from, at == std::string::npos ? std::string::npos : at - from);
    if (at == std::string::npos)
      break;
    out += s[at] == '\n' ? "\\n" : std::string{'\\', s[at]};
    from = at + 1;
  }
  out += '"';
  return out;
}

}  // namespace ui::internal
