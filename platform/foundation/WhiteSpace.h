#pragma once
// White space and line breaks as the phone's character set names them (the
// Unicode White_Space property), and trimming them from both ends of UTF-8
// text.

#include <string>
#include <string_view>

namespace ns {

bool isWhiteSpace(char32_t c) noexcept;
// The text without white space and line breaks at either end; bytes that are
// not valid UTF-8 end the trimming and are kept as they are.
std::string trimWhiteSpace(std::string_view text);

}  // namespace ns
