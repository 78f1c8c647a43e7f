/*
 * Wraps text in double quotes, replacing each character that backslashEscape() knows with its
 * escape.
 */
#include "platform/foundation/QuotedText.h"

namespace ns {

void appendQuotedText(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (const char* escape = backslashEscape(c))
      out += escape;
    else
      out += c;
  }
  out += '"';
}

}  // namespace ns
