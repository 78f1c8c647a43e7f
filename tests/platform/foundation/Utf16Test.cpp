#include "platform/foundation/Utf16.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

namespace {

// ICU's own verdict on whether bytes are well-formed UTF-8.
bool icuValid(const std::string& s) {
  std::vector<UChar> buffer(s.size() + 1);
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(buffer.data(), static_cast<int32_t>(buffer.size()), &length, s.data(),
                static_cast<int32_t>(s.size()), &status);
  return U_SUCCESS(status);
}

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list)
    s += static_cast<char>(b);
  return s;
}

TEST(Utf16Test, ValidationAgreesWithIcuOnEverySequenceShape) {
  // Every one- and two-byte string, and every three-byte string that starts
  // with a lead byte, each alone, after an ASCII run long enough for the
  // word-at-a-time path, and inside texts long enough for the 16-byte blocks:
  // at the end (the padded tail), across a block boundary and at a block's start.
  const std::string run(11, 'a');
  const std::string run14(14, 'a');
  const std::string run15(15, 'a');
  const std::string run16(16, 'a');
  const auto check = [&](const std::string& s) {
    for (const std::string& text : {s, run + s, s + run, run15 + s, run14 + s + run16, s + run16}) {
      ASSERT_EQ(ns::isValidUtf8(text), icuValid(text))
          << "bytes: " << ::testing::PrintToString(text);
    }
  };
  for (int a = 0; a < 256; ++a) {
    check(bytes({a}));
    for (int b = 0; b < 256; ++b)
      check(bytes({a, b}));
  }
  for (int a = 0xC0; a < 0x100; ++a)
    for (int b = 0x70; b < 0xD0; ++b)
      for (int c = 0x70; c < 0xD0; ++c)
        check(bytes({a, b, c}));
  // Four-byte forms around the edges: overlong, the last code point, past it.
  for (int a = 0xF0; a < 0xF8; ++a)
    for (int b : {0x7F, 0x80, 0x8F, 0x90, 0xBF, 0xC0})
      for (int c : {0x7F, 0x80, 0xBF})
        for (int d : {0x80, 0xBF, 0xC0})
          check(bytes({a, b, c, d}));
}

TEST(Utf16Test, ValidationOfMixedTexts) {
  EXPECT_TRUE(ns::isValidUtf8(""));
  EXPECT_TRUE(ns::isValidUtf8("家长 parents 😀 and more ASCII after it"));
  EXPECT_FALSE(ns::isValidUtf8("家长 parents \xF0\x9F\x98"));     // cut emoji at the end
  EXPECT_FALSE(ns::isValidUtf8("abcdefghijklmnop\xED\xA0\x80"));  // encoded surrogate
  // A long mixed text, valid, then with one sequence broken at every offset
  // (each block position and the tail): a stray continuation, a lead without
  // its continuations, an overlong form.
  std::string text;
  for (int i = 0; i < 12; ++i)
    text += "a家长😀 zé";
  ASSERT_TRUE(ns::isValidUtf8(text));
  for (size_t at = 0; at < text.size(); ++at) {
    for (const std::string& broken :
         {std::string("\x80"), std::string("\xE5"), std::string("\xC1\xBF")}) {
      std::string t = text;
      t.insert(at, broken);
      ASSERT_EQ(ns::isValidUtf8(t), icuValid(t))
          << "at " << at << ": " << ::testing::PrintToString(t);
    }
    ASSERT_FALSE(ns::isValidUtf8(text.substr(0, at) + "\xF0\x9F")) << "cut emoji after " << at;
  }
}

}  // namespace
