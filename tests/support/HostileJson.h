#pragma once
// JSON values a server or another user could send to make a reader crash,
// stall or keep something it should not: numbers with ten-digit exponents,
// long fractions, values at and past the ends of the double range, invalid
// UTF-8 and lone surrogates, and numbers RapidJSON's own checks once
// refused though they are in range. Every JSON reader of the system reads
// each one to the same sane value or refuses it with the same reason (the
// stored-message reader repairs the text instead of refusing it for its
// encoding); each reader's tests put them where that reader takes a value.

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace hostile {

struct JsonValue {
  enum Kind { kInteger, kUnsigned, kDouble, kString, kRefused };
  const char* name;
  std::string text;  // one JSON value
  Kind kind;
  double number = 0;             // kInteger, kUnsigned, kDouble: the value read
  std::string string{};          // kString: the text read
  const char* reason = nullptr;  // kRefused: part of the reader's reason
  // Refused for its encoding: the string a reader that repairs text reads.
  std::optional<std::string> repaired{};
};

inline std::vector<JsonValue> jsonValues() {
  using V = JsonValue;
  const std::string kFFFD = "\xEF\xBF\xBD";
  const double max = std::numeric_limits<double>::max();
  return {
      // A ten-digit negative exponent once overflowed the exponent sum of
      // the reader's own conversion, which then read far past its table.
      {"long negative exponent", "0.00000000001e-2147483639", V::kDouble, 0.0},
      {"longer negative exponent", "-1e-99999999999999999999", V::kDouble, -0.0},
      {"long positive exponent", "1e2147483647", V::kRefused, 0, {}, "Number too big"},
      {"small number, long positive exponent",
       "0.00000000001e2147483639",
       V::kRefused,
       0,
       {},
       "Number too big"},
      {"long fraction below the smallest double", "0." + std::string(100000, '0') + "1", V::kDouble,
       0.0},
      {"long fraction", "1." + std::string(100000, '5'), V::kDouble, 1.5555555555555556},
      {"long fraction brought up by its exponent", "0." + std::string(400, '0') + "1e400",
       V::kDouble, 0.1},
      {"integer of a thousand digits",
       "1" + std::string(1000, '0'),
       V::kRefused,
       0,
       {},
       "Number too big"},
      {"just past the largest double", "2e308", V::kRefused, 0, {}, "Number too big"},
      {"just past the largest double, negative", "-1.8e308", V::kRefused, 0, {}, "Number too big"},
      {"the largest double", "1.7976931348623157e308", V::kDouble, max},
      // Past the reader's own bounds (309 digits before the point, an
      // exponent past 308) but in range.
      {"zero with an exponent past 308", "0e309", V::kDouble, 0.0},
      {"minus zero with an exponent past 308", "-0e400", V::kDouble, -0.0},
      {"zero with an eleven-digit exponent", "0e99999999999", V::kDouble, 0.0},
      {"401 digits brought down by their exponent", "1" + std::string(400, '0') + "e-400",
       V::kDouble, 1.0},
      {"a fraction with an exponent past 308", "0.5e309", V::kRefused, 0, {}, "Number too big"},
      {"the largest double in 309 digits", "17976931348623157" + std::string(292, '0'), V::kDouble,
       max},
      {"a 309-digit integer past the largest double",
       "17976931348623159" + std::string(292, '0'),
       V::kRefused,
       0,
       {},
       "Number too big"},
      {"minus zero integer", "-0", V::kInteger, 0},
      {"minus zero", "-0.0", V::kDouble, -0.0},
      {"largest unsigned 64-bit integer", "18446744073709551615", V::kUnsigned,
       18446744073709551615.0},
      {"integer below the signed 64-bit range", "-9223372036854775809", V::kDouble,
       -9223372036854775808.0},
      {"invalid UTF-8", "\"a\xFF\"", V::kRefused, 0, {}, "Invalid encoding", "a" + kFFFD},
      {"a cut character",
       "\"half \xE4\xBD\"",
       V::kRefused,
       0,
       {},
       "Invalid encoding",
       "half " + kFFFD},
      {"overlong UTF-8", "\"\xC0\xAF\"", V::kRefused, 0, {}, "Invalid encoding", kFFFD + kFFFD},
      {"surrogate in raw bytes",
       "\"\xED\xA0\x80\"",
       V::kRefused,
       0,
       {},
       "Invalid encoding",
       kFFFD + kFFFD + kFFFD},
      {"lone low surrogate escape", R"("\udc00")", V::kRefused, 0, {}, "surrogate", kFFFD},
      {"lone high surrogate escape",
       R"("x\ud800 y")",
       V::kRefused,
       0,
       {},
       "surrogate",
       "x" + kFFFD + " y"},
      {"surrogate escapes in the wrong order",
       R"("\ude00\ud83d")",
       V::kRefused,
       0,
       {},
       "surrogate",
       kFFFD + kFFFD},
      {"a high surrogate escape before an escaped backslash",
       R"("\ud800\\udc00")",
       V::kRefused,
       0,
       {},
       "surrogate",
       kFFFD + "\\udc00"},
      {"surrogate pair", R"("\ud83d\ude00")", V::kString, 0, "\xF0\x9F\x98\x80"},
  };
}

// `levels` arrays, each inside the one before.
inline std::string nestedArrays(size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// A value of the expected kind equal to the expected number (by its bits,
// so -0.0 is not 0.0).
inline bool sameNumber(double got, double expected) {
  return std::signbit(got) == std::signbit(expected) && got == expected;
}

}  // namespace hostile
