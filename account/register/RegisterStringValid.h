#pragma once
// The registration module's own text check for pupil names.

#include <string>

namespace ov::regsteps {

// True when the text is one or more characters from U+4E00 to U+9FA5 and
// nothing else; false for the empty text and for malformed UTF-8.
bool isChinese(const std::string& text);

}  // namespace ov::regsteps
