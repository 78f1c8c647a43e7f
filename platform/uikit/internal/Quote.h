#pragma once
// Quoting of texts in view dumps: double quotes, with \n, \" and \\ escaped.

#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ui::internal {

inline std::string quote(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  // Plain runs are copied whole; only the three special characters are escaped.
  // (A byte test rather than find_first_of, which scans its set once per byte;
  // sixteen bytes at a time where the processor has SSE2.)
  const char* p = s.data();
  const size_t n = s.size();
  size_t from = 0;
  for (size_t at = 0;; ++at) {
#if defined(__SSE2__)
    for (; at + 16 <= n; at += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      const int hits =
          _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))),
                                         _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
      if (hits != 0) {
        at += static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
        break;
      }
    }
#endif
    while (at < n && p[at] != '\n' && p[at] != '"' && p[at] != '\\')
      ++at;
    if (at >= n)
      break;
    out.append(s, from, at - from);
    out += '\\';
    out += p[at] == '\n' ? 'n' : p[at];
    from = at + 1;
  }
  out.append(s, from, std::string::npos);
  out += '"';
  return out;
}

}  // namespace ui::internal
