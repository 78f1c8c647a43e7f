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

// ICU's decoding with U+FFFD for what is invalid (one per maximal
// subpart, the rule browsers decode by), back in UTF-8.
std::string icuRepaired(const std::string& s) {
  std::vector<UChar> buffer(3 * s.size() + 1);
  int32_t length = 0;
  int32_t substitutions = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(buffer.data(), static_cast<int32_t>(buffer.size()), &length, s.data(),
                       static_cast<int32_t>(s.size()), 0xFFFD, &substitutions, &status);
  std::string out(3 * static_cast<size_t>(length) + 1, '\0');
  int32_t outLength = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &outLength, buffer.data(), length,
              &status);
  EXPECT_TRUE(U_SUCCESS(status));
  out.resize(static_cast<size_t>(outLength));
  return out;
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

TEST(Utf16Test, RepairReplacesEachMaximalInvalidPartAsBrowsersDecode) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"家长 😀 plain", "家长 😀 plain"},
      {"half \xE4\xBD", "half " + r},             // a cut character: one
      {"\xE4\xBD end", r + " end"},               // cut before ASCII: one
      {"\xED\xB0\x80", r + r + r},                // an encoded surrogate: three
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},           // U+D7FF, just below them
      {"\xF0\x9F\x98", r},                        // a cut emoji
      {"\xF0\x9F\x98\xF0\x9F\x98\x80", r + "😀"},  // a cut emoji, then a whole one
      {"\xC0\xAF", r + r},                        // overlong: the lead cannot start
      {"\xE0\x80\xAF", r + r + r},                // overlong three-byte form
      {"\xF4\x90\x80\x80", r + r + r + r},        // past U+10FFFF
      {"\xF5\xBF", r + r},                        // no such lead
      {"a\x80z", "a" + r + "z"},                  // a stray continuation
      {"\xFF\xFE", r + r},
      {"\xE4\xBD\xE4\xBD\xA0", r + "你"},  // a broken lead does not eat the next
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(ns::toValidUtf8(in), out) << ::testing::PrintToString(in);
    EXPECT_EQ(ns::toValidUtf8(in), icuRepaired(in)) << ::testing::PrintToString(in);
    std::string inPlace = in;
    EXPECT_EQ(ns::makeValidUtf8(inPlace), in != out) << ::testing::PrintToString(in);
    EXPECT_EQ(inPlace, out);
    EXPECT_TRUE(ns::isValidUtf8(ns::toValidUtf8(in)));
  }
  // Every invalid shape of up to two bytes, three-byte ones around the
  // edges of the continuation ranges and the four-byte edges, alone and
  // between ASCII, as ICU decodes them.
  const int kEdges[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xE4, 0xF0};
  const auto check = [](const std::string& s) {
    for (const std::string& text : {s, "ab" + s + "cd"}) {
      ASSERT_EQ(ns::toValidUtf8(text), icuRepaired(text)) << ::testing::PrintToString(text);
    }
  };
  for (int a = 0x80; a < 0x100; ++a) {
    check(bytes({a}));
    for (int b = 0; b < 0x100; ++b)
      check(bytes({a, b}));
    for (int b : kEdges)
      for (int c : kEdges)
        check(bytes({a, b, c}));
  }
  for (int a = 0xF0; a < 0xF8; ++a)
    for (int b : {0x7F, 0x80, 0x8F, 0x90, 0xBF, 0xC0})
      for (int c : {0x7F, 0x80, 0xBF})
        for (int d : {0x41, 0x80, 0xBF, 0xC0})
          check(bytes({a, b, c, d}));
}

}  // namespace
