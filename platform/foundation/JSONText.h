#pragma once
// What every JSON reader of the system (ns::JSON and the IM core's readers)
// decides the same way: the one conversion of a number's text, and the
// checks of the text's encoding. Readers take numbers from RapidJSON as text
// (its own conversion overflows on long exponents and reads past its table
// of powers on long fractions) and convert them here; JSONTextReader.h wires
// both into a RapidJSON reader.
//
// Numbers: an integer is an Int64, or a UInt64 above INT64_MAX; anything
// else (a fraction, an exponent, an integer past 64 bits) is the nearest
// double. Past the largest double is refused (TooLarge); below the smallest
// it is a signed zero, however long its exponent or fraction.
//
// RapidJSON's reader refuses some numbers by checks of its own before it
// hands them on as text: an integer part of 309 digits or more, a positive
// exponent past 308. Many of them are in range all the same (0e309 is 0, a
// 1 followed by 400 zeros and e-400 is 1), so when it refuses one the text
// is read again from a copy in which such numbers stand in as numbers of
// the same length it passes, the originals converted in their place
// (standInLongNumbers, and readJSONTextAllNumbers in JSONTextReader.h).
//
// Text: strict UTF-8 (no overlong forms, no encoded surrogates, nothing past
// U+10FFFF); a \u escape of one half of a surrogate pair without the other
// half is refused too. A reader of text this system wrote itself from
// outside input (stored messages) repairs instead (repairText).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

class JSONText {
 public:
  struct Number {
    enum class Kind : uint8_t { Int64, UInt64, Double, TooLarge, Invalid };
    Kind kind = Kind::Invalid;
    union {
      int64_t i = 0;
      uint64_t u;
      double d;
    };
  };

  // `text` is one number as the JSON grammar writes it (the reader has
  // checked the grammar); anything else is Invalid.
  static Number readNumber(std::string_view text) noexcept;
  // The offset of the first byte that is not part of valid UTF-8, or npos.
  static size_t invalidUtf8Offset(std::string_view text) noexcept;
  // Whether the text holds a \u escape of a low surrogate (DC00-DFFF), alone
  // or as the second half of a pair. Only then can a decoded string hold a
  // surrogate (a lone high one the reader refuses itself), so readers check
  // decoded strings only for such a text.
  static bool mayHoldSurrogateEscape(std::string_view text) noexcept;
  // Whether decoded text holds the UTF-8 form of a surrogate (ED A0..BF),
  // which a lone \u escape decodes to.
  static bool holdsSurrogate(std::string_view decoded) noexcept;

  // A number the reader checks on its own and the text it stands for.
  struct LongNumber {
    size_t index;               // its place among all numbers of the text, from 0
    std::string_view original;  // in the text read
  };
  // `copy` holds the bytes of `text`; each number of `text` that the
  // reader's own checks could refuse is overwritten there by "0." and zeros,
  // as long, and listed in `numbers` in text order. Strings are passed
  // over; a run that is no JSON number stays for the reader to refuse.
  static void standInLongNumbers(std::string_view text,
                                 char* copy,
                                 std::vector<LongNumber>& numbers);

  // Text repaired for a reader that keeps what it can: each invalid UTF-8
  // sequence becomes U+FFFD as browsers decode (toValidUtf8 in Utf16.h),
  // and a \u escape of a surrogate without its other half becomes \uFFFD.
  // False, with `out` untouched, when there is nothing to repair.
  static bool repairText(std::string_view text, std::string& out);

  static constexpr size_t npos = static_cast<size_t>(-1);
};

}  // namespace ns
