#pragma once
// Text in double quotes with the usual backslash escapes, as descriptions and
// logs print it.

#include <string>
#include <string_view>

namespace ns {

// Appends `text` between double quotes; '"', '\\', newline, carriage return
// and tab are escaped with a backslash, every other byte is kept as it is.
void appendQuotedText(std::string& out, std::string_view text);

}  // namespace ns
