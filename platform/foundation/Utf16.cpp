#include "platform/foundation/Utf16.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace ns {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one code point at text[i]; `len` receives its byte length (1 for an
// invalid byte). Rejects overlong forms, encoded surrogates and values past U+10FFFF.
char32_t decode(std::string_view text, size_t i, size_t& len) noexcept {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t c = b(i);
  len = 1;
  if (c < 0x80)
    return c;
  size_t n;
  char32_t cp;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return kInvalid;
  }
  if (i + n > text.size())
    return kInvalid;
  for (size_t k = 1; k < n; ++k) {
    uint8_t cc = b(i + k);
    if ((cc & 0xC0) != 0x80)
      return kInvalid;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return kInvalid;
  len = n;
  return cp;
}

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

size_t utf8SequenceLength(std::string_view text, size_t i) noexcept {
  size_t len;
  return decode(text, i, len) == kInvalid ? 0 : len;
}

namespace {

bool isValidUtf8Bytewise(std::string_view text) noexcept {
  // The same rules as decode (no overlong forms, no encoded surrogates,
  // nothing past U+10FFFF), checked on the bytes directly.
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  const auto tail = [p](size_t k) { return (p[k] & 0xC0) == 0x80; };
  for (size_t i = 0; i < n;) {
    // Runs of ASCII are checked eight bytes at a time.
    uint64_t word;
    while (i + sizeof word <= n &&
           (std::memcpy(&word, p + i, sizeof word), (word & 0x8080808080808080ull) == 0))
      i += sizeof word;
    if (i >= n)
      break;
    const uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
    } else if (c < 0xC2) {
      return false;  // a stray continuation byte or an overlong two-byte form
    } else if (c < 0xE0) {
      if (i + 1 >= n || !tail(i + 1))
        return false;
      i += 2;
    } else if (c < 0xF0) {
      if (i + 2 >= n || !tail(i + 1) || !tail(i + 2))
        return false;
      if ((c == 0xE0 && p[i + 1] < 0xA0) || (c == 0xED && p[i + 1] >= 0xA0))
        return false;  // overlong, or a surrogate
      i += 3;
    } else if (c < 0xF5) {
      if (i + 3 >= n || !tail(i + 1) || !tail(i + 2) || !tail(i + 3))
        return false;
      if ((c == 0xF0 && p[i + 1] < 0x90) || (c == 0xF4 && p[i + 1] >= 0x90))
        return false;  // overlong, or past U+10FFFF
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen bytes at a time with byte shuffles as lookup tables (SSSE3): each
// byte is classed by the high nibble of the byte before it, that byte's low
// nibble and its own high nibble; the three classes share a bit exactly when
// the pair breaks a rule. What pairs cannot see (a third or fourth byte that
// is not a continuation, or a continuation too many) comes from the lead two
// and three bytes back.
namespace simd {

constexpr uint8_t kTooShort = 1 << 0;      // a lead not followed by a continuation
constexpr uint8_t kTooLong = 1 << 1;       // ASCII followed by a continuation
constexpr uint8_t kOverlong3 = 1 << 2;     // E0 followed by 80..9F
constexpr uint8_t kTooLarge = 1 << 3;      // F4 followed by 90..BF, or F5..FF
constexpr uint8_t kSurrogate = 1 << 4;     // ED followed by A0..BF
constexpr uint8_t kOverlong2 = 1 << 5;     // C0 or C1
constexpr uint8_t kTooLarge1000 = 1 << 6;  // F5..FF followed by 80..8F
constexpr uint8_t kOverlong4 = 1 << 6;     // F0 followed by 80..8F
constexpr uint8_t kTwoConts = 1 << 7;      // two continuations in a row
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

// Sixteen byte values as a lookup table for _mm_shuffle_epi8.
__attribute__((target("ssse3"))) inline __m128i table(std::array<uint8_t, 16> bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
}

struct Tables {
  __m128i byte1High, byte1Low, byte2High, incompleteMax;
};

__attribute__((target("ssse3"))) inline Tables makeTables() {
  Tables t;
  t.byte1High = table({kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                       kTooLong,                                              // 0x00..0x7F
                       kTwoConts, kTwoConts, kTwoConts, kTwoConts,            // 0x80..0xBF
                       kTooShort | kOverlong2,                                // 0xC0..0xCF
                       kTooShort,                                             // 0xD0..0xDF
                       kTooShort | kOverlong3 | kSurrogate,                   // 0xE0..0xEF
                       kTooShort | kTooLarge | kTooLarge1000 | kOverlong4});  // 0xF0..0xFF
  constexpr uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
  t.byte1Low = table({kCarry | kOverlong3 | kOverlong2 | kOverlong4,                   // x0
                      kCarry | kOverlong2,                                             // x1
                      kCarry, kCarry,                                                  // x2, x3
                      kCarry | kTooLarge,                                              // x4
                      kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,  // x5..xC
                      kLarge | kSurrogate,                                             // xD
                      kLarge, kLarge});                                                // xE, xF
  t.byte2High = table(
      {kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
       kTooShort,                                                                    // 0x00..0x7F
       kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,  // 0x80..0x8F
       kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,                   // 0x90..0x9F
       kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                   // 0xA0..0xAF
       kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                   // 0xB0..0xBF
       kTooShort, kTooShort, kTooShort, kTooShort});                                 // 0xC0..0xFF
  // A block that ends inside a sequence: its last byte a lead, the one before
  // a three- or four-byte lead, or the one before that a four-byte lead.
  t.incompleteMax = table({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                           0xFF, 0xF0 - 1, 0xE0 - 1, 0xC0 - 1});
  return t;
}

// The error bits of `input`'s bytes given the block before it.
__attribute__((target("ssse3"))) inline __m128i blockErrors(const Tables& t,
                                                            __m128i input,
                                                            __m128i prev) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i prev1 = _mm_alignr_epi8(input, prev, 15);
  const __m128i byte1High =
      _mm_shuffle_epi8(t.byte1High, _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble));
  const __m128i byte1Low = _mm_shuffle_epi8(t.byte1Low, _mm_and_si128(prev1, nibble));
  const __m128i byte2High =
      _mm_shuffle_epi8(t.byte2High, _mm_and_si128(_mm_srli_epi16(input, 4), nibble));
  const __m128i special = _mm_and_si128(_mm_and_si128(byte1High, byte1Low), byte2High);
  // A byte two after a three- or four-byte lead, or three after a four-byte
  // one, must be a continuation (the pair tables mark it TWO_CONTS).
  const __m128i prev2 = _mm_alignr_epi8(input, prev, 14);
  const __m128i prev3 = _mm_alignr_epi8(input, prev, 13);
  const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m128i must23 =
      _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
  return _mm_xor_si128(must23, special);
}

__attribute__((target("ssse3"))) bool isValid(const uint8_t* p, size_t n) noexcept {
  const Tables t = makeTables();
  __m128i error = _mm_setzero_si128();
  __m128i prev = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (_mm_movemask_epi8(input) == 0)  // ASCII: only a sequence cut before it can be wrong
      error = _mm_or_si128(error, _mm_subs_epu8(prev, t.incompleteMax));
    else
      error = _mm_or_si128(error, blockErrors(t, input, prev));
    prev = input;
  }
  if (i < n) {
    // The tail, padded with ASCII zeros: a sequence cut by the end shows as
    // a lead followed by ASCII.
    alignas(16) uint8_t last[16] = {};
    std::memcpy(last, p + i, n - i);
    const __m128i input = _mm_load_si128(reinterpret_cast<const __m128i*>(last));
    error = _mm_or_si128(error, blockErrors(t, input, prev));
    prev = input;
  }
  error = _mm_or_si128(error, _mm_subs_epu8(prev, t.incompleteMax));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace simd
#endif

}  // namespace

bool isValidUtf8(std::string_view text) noexcept {
  // This runs over every typed or pasted text (twice per edit), so long texts
  // take the block-wise check where the processor has it.
#if defined(__x86_64__) || defined(__i386__)
  static const bool blocks = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
  if (blocks && text.size() >= 16)
    return simd::isValid(reinterpret_cast<const uint8_t*>(text.data()), text.size());
#endif
  return isValidUtf8Bytewise(text);
}

std::string toValidUtf8(std::string_view text) {
  if (isValidUtf8(text))
    return std::string(text);
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  std::string out;
  out.reserve(n + 16);
  for (size_t i = 0; i < n;) {
    const uint8_t c = p[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The continuation bytes the lead needs, and the range of the first
    // (narrower after E0, ED, F0 and F4: no overlong form, no surrogate,
    // nothing past U+10FFFF).
    size_t need = 0;
    uint8_t low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      low = c == 0xE0 ? 0xA0 : 0x80;
      high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      low = c == 0xF0 ? 0x90 : 0x80;
      high = c == 0xF4 ? 0x8F : 0xBF;
    }
    size_t k = 1;
    for (; k <= need && i + k < n; ++k) {
      const uint8_t cc = p[i + k];
      if (cc < low || cc > high)
        break;
      low = 0x80, high = 0xBF;
    }
    if (need > 0 && k > need) {
      out.append(text.substr(i, k));
    } else {
      // The lead and the continuations that fit it so far; the byte that
      // broke the sequence starts anew.
      appendUtf8(out, kReplacement);
    }
    i += k;
  }
  return out;
}

bool makeValidUtf8(std::string& text) {
  if (isValidUtf8(text))
    return false;
  text = toValidUtf8(text);
  return true;
}

size_t utf16Length(std::string_view text) noexcept {
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      ++units;
      ++i;
      continue;
    }
    size_t len;
    char32_t cp = decode(text, i, len);
    units += (cp != kInvalid && cp >= 0x10000) ? 2 : 1;
    i += len;
  }
  return units;
}

std::string utf16Substring(std::string_view text, size_t location, size_t length) {
  std::string out;
  size_t end = location + length < location ? SIZE_MAX : location + length;
  size_t unit = 0;
  for (size_t i = 0; i < text.size() && unit < end;) {
    size_t len;
    char32_t cp = decode(text, i, len);
    size_t units = (cp != kInvalid && cp >= 0x10000) ? 2 : 1;
    size_t first = unit, last = unit + units;  // [first, last)
    if (last > location) {
      if (first >= location && last <= end) {
        out.append(text.substr(i, len));
      } else {
        // Only one half of a surrogate pair lies inside the range.
        appendUtf8(out, kReplacement);
      }
    }
    unit = last;
    i += len;
  }
  return out;
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len;
    char32_t cp = decode(text, i, len);
    if (cp == kInvalid)
      cp = kReplacement;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string fromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

}  // namespace ns
