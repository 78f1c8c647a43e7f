/*
 * Runs ICU regular expressions on UTF-8 strings. create() compiles the pattern once; each call
 * then converts its text to UTF-16 with a map back to byte offsets and makes a new matcher with
 * time and stack limits. Matches are reported in both UTF-16 units and bytes. An ICU failure while
 * matching, such as a limit being reached, gives no match, an empty list or the unchanged text.
 */
#include "platform/foundation/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

namespace ns {
namespace {

// Work limits per match call (ICU's time-limit units are roughly milliseconds).
constexpr int32_t kTimeLimit = 2000;
// In bytes, so 16 MiB for the matcher's backtracking state.
constexpr int32_t kStackLimit = 16 * 1024 * 1024;

// The text as UTF-16 plus, for every UTF-16 index, the byte offset it starts at.
struct Text {
  icu::UnicodeString utf16;
  std::vector<size_t> byteAt;  // size utf16.length() + 1
  const std::string* bytes = nullptr;

  // Decodes by hand to tie each UTF-16 unit to its byte. For "a", "é" and a character above
  // U+FFFF, which take 1, 2 and 4 bytes, byteAt becomes 0, 1, 3, 3, 7.
  explicit Text(const std::string& s) : bytes(&s) {
    byteAt.reserve(s.size() + 1);
    size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    while (i < n) {
      size_t start = i;
      unsigned char c = p[i];
      // The result for a malformed byte: one U+FFFD for that single byte, with decoding resumed at
      // the next.
      UChar32 cp = 0xFFFD;
      size_t len = 1;
      auto cont = [&](size_t k) { return i + k < n && (p[i + k] & 0xC0) == 0x80; };
      if (c < 0x80) {
        cp = c;
      } else if (c >= 0xC2 && c < 0xE0 && cont(1)) {
        cp = ((c & 0x1F) << 6) | (p[i + 1] & 0x3F);
        len = 2;
      } else if (c >= 0xE0 && c < 0xF0 && cont(1) && cont(2)) {
        UChar32 v = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
        // Overlong forms and surrogates keep the default, so E0 80 80 becomes three U+FFFD.
        if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
          cp = v;
          len = 3;
        }
      } else if (c >= 0xF0 && c < 0xF5 && cont(1) && cont(2) && cont(3)) {
        UChar32 v = ((c & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) |
                    (p[i + 3] & 0x3F);
        if (v >= 0x10000 && v <= 0x10FFFF) {
          cp = v;
          len = 4;
        }
      }
      utf16.append(cp);
      byteAt.push_back(start);
      if (cp > 0xFFFF)
        byteAt.push_back(start);  // low surrogate shares the byte start
      i += len;
    }
    // The extra entry lets a match that ends with the text map to the byte size.
    byteAt.push_back(n);
  }

  size_t byteOf(int32_t u16) const {
    if (u16 < 0)
      return 0;
    size_t k = static_cast<size_t>(u16);
    return k < byteAt.size() ? byteAt[k] : bytes->size();
  }
};

std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

struct Regex::Impl {
  std::string source;
  std::unique_ptr<icu::RegexPattern> pattern;

  // The matcher refers to t.utf16 without copying it, so the Text must outlive the matcher.
  std::unique_ptr<icu::RegexMatcher> matcher(const Text& t) const {
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(t.utf16, st));
    if (U_FAILURE(st) || !m)
      return nullptr;
    m->setTimeLimit(kTimeLimit, st);
    m->setStackLimit(kStackLimit, st);
    // ICU calls do nothing once st holds a failure, so one check covers both setters.
    if (U_FAILURE(st))
      return nullptr;
    return m;
  }

  // The matcher must stand on a match from find(), since start() and end() have positions only
  // then.
  RegexMatch current(const icu::RegexMatcher& m, const Text& t) const {
    UErrorCode st = U_ZERO_ERROR;
    RegexMatch r;
    int32_t s = m.start(st), e = m.end(st);
    r.location = static_cast<size_t>(s);
    r.length = static_cast<size_t>(e - s);
    r.byteOffset = t.byteOf(s);
    r.byteLength = t.byteOf(e) - r.byteOffset;
    int32_t groups = m.groupCount();
    // Group 0 is the whole match, so groups gets groupCount() + 1 entries.
    for (int32_t g = 0; g <= groups; ++g) {
      UErrorCode gs = U_ZERO_ERROR;
      int32_t gsStart = m.start(g, gs);
      int32_t gsEnd = m.end(g, gs);
      // A group that took no part starts at -1, like (b) when a|(b) matches "a". Storing nullopt
      // keeps the later groups at their own index.
      if (U_FAILURE(gs) || gsStart < 0) {
        r.groups.emplace_back(std::nullopt);
      } else {
        size_t b = t.byteOf(gsStart);
        r.groups.emplace_back(t.bytes->substr(b, t.byteOf(gsEnd) - b));
      }
    }
    return r;
  }
};

std::optional<Regex> Regex::create(const std::string& pattern,
                                   unsigned options,
                                   std::string* error) {
  uint32_t flags = 0;
  if (options & kCaseInsensitive)
    flags |= UREGEX_CASE_INSENSITIVE;
  if (options & kDotMatchesLineSeparators)
    flags |= UREGEX_DOTALL;
  if (options & kAnchorsMatchLines)
    flags |= UREGEX_MULTILINE;
  UErrorCode st = U_ZERO_ERROR;
  UParseError pe{};
  auto impl = std::make_shared<Impl>();
  impl->source = pattern;
  impl->pattern.reset(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), flags, pe, st));
  if (U_FAILURE(st) || !impl->pattern) {
    if (error) {
      *error = std::string("invalid pattern (") + u_errorName(st) + ") at offset " +
               std::to_string(pe.offset);
    }
    return std::nullopt;
  }
  return Regex(std::move(impl));
}

const std::string& Regex::pattern() const {
  return impl_->source;
}

bool Regex::matches(const std::string& text) const {
  Text t(text);
  auto m = impl_->matcher(t);
  if (!m)
    return false;
  UErrorCode st = U_ZERO_ERROR;
  // Succeeds only when the whole text fits the pattern, while find() accepts any part of it.
  bool ok = m->matches(st);
  return U_SUCCESS(st) && ok;
}

bool Regex::search(const std::string& text) const {
  return firstMatch(text).has_value();
}

std::optional<RegexMatch> Regex::firstMatch(const std::string& text) const {
  Text t(text);
  auto m = impl_->matcher(t);
  if (!m)
    return std::nullopt;
  UErrorCode st = U_ZERO_ERROR;
  if (!m->find(st) || U_FAILURE(st))
    return std::nullopt;
  return impl_->current(*m, t);
}

std::vector<RegexMatch> Regex::allMatches(const std::string& text) const {
  std::vector<RegexMatch> out;
  Text t(text);
  auto m = impl_->matcher(t);
  if (!m)
    return out;
  UErrorCode st = U_ZERO_ERROR;
  // Each find() goes on after the previous match and moves past an empty one, so the loop ends.
  while (m->find(st) && U_SUCCESS(st))
    out.push_back(impl_->current(*m, t));
  if (U_FAILURE(st))
    out.clear();  // a run cut short reports nothing rather than a part
  return out;
}

std::string Regex::replace(const std::string& text, const std::string& tmpl) const {
  Text t(text);
  auto m = impl_->matcher(t);
  if (!m)
    return text;
  UErrorCode st = U_ZERO_ERROR;
  // ICU reads $1 in the template as a group and a backslash as an escape.
  icu::UnicodeString out = m->replaceAll(icu::UnicodeString::fromUTF8(tmpl), st);
  if (U_FAILURE(st))
    return text;
  // The result comes from the UTF-16 copy, so malformed bytes of the input come out as U+FFFD.
  return toUtf8(out);
}

bool regexMatches(const std::string& pattern, const std::string& text, unsigned options) {
  auto r = Regex::create(pattern, options);
  // A pattern that does not compile counts as no match.
  return r && r->matches(text);
}

}  // namespace ns
