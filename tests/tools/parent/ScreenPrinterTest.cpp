#include "tools/parent/ScreenPrinter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uikit/internal/Quote.h"

namespace {

// A character as a view dump quotes it.
std::string quoted(const std::string& c) {
  return c == "\n" ? "\\n" : c == "\"" ? "\\\"" : c == "\\" ? "\\\\" : c;
}

TEST(ScreenPrinterTest, QuotedTextsAreEscapedAndLongOnesCutAtTheirSixtiethCharacter) {
  // Escapes and multi-byte characters at every offset of the 16-byte blocks
  // the quoting and the count go through, before and after the cut.
  const std::vector<std::string> specials = {"\n", "\"", "\\", "家", "😀", "é"};
  for (const size_t length : {size_t{150}, size_t{300}}) {
    for (size_t offset = 0; offset < 19; ++offset) {
      for (const std::string& special : specials) {
        std::string text, quotedText, quotedHead;
        for (size_t i = 0; i < length; ++i) {
          const std::string c =
              i % 19 == offset ? special : std::string(1, static_cast<char>('a' + i % 26));
          text += c;
          quotedText += quoted(c);
          if (i < 60)
            quotedHead += quoted(c);
        }
        const std::string q = ui::internal::quote(text);
        ASSERT_EQ(q, "\"" + quotedText + "\"") << "offset " << offset;
        const std::string line = "#1 TextField text=" + q + " editing";
        const std::string expected = length > 200
                                         ? "#1 TextField text=\"" + quotedHead + "…(" +
                                               std::to_string(length) + " characters)\" editing"
                                         : line;
        ASSERT_EQ(runner::cutLongTexts(line), expected)
            << "length " << length << ", offset " << offset << ", special " << quoted(special);
      }
    }
  }
}

}  // namespace
