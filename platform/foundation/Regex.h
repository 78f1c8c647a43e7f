#pragma once
// Regular expressions (NSRegularExpression) on ICU: patterns and text work on
// code points, so "[一-龥]" means U+4E00..U+9FA5. Text is UTF-8 (invalid bytes
// read as U+FFFD); match ranges are given both in UTF-16 units, as the phone
// counts them, and in bytes of the UTF-8 text. Matching is bounded in time
// and memory: a runaway match ends as "no match", never as a crash.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ns {

struct RegexMatch {
  size_t location = 0;  // UTF-16 units
  size_t length = 0;
  size_t byteOffset = 0;  // bytes of the UTF-8 text
  size_t byteLength = 0;
  // [0] is the whole match; nullopt for a group that took no part.
  std::vector<std::optional<std::string>> groups;

  const std::string& text() const { return *groups[0]; }
};

class Regex {
 public:
  enum Options : unsigned {
    kNone = 0,
    kCaseInsensitive = 1u << 0,
    kDotMatchesLineSeparators = 1u << 1,
    kAnchorsMatchLines = 1u << 2,
  };

  // nullopt for an invalid pattern; `error` then describes it.
  static std::optional<Regex> create(const std::string& pattern,
                                     unsigned options = kNone,
                                     std::string* error = nullptr);

  // The whole text matches (a "SELF MATCHES" predicate).
  bool matches(const std::string& text) const;
  // Some part of the text matches.
  bool search(const std::string& text) const;
  std::optional<RegexMatch> firstMatch(const std::string& text) const;
  std::vector<RegexMatch> allMatches(const std::string& text) const;
  size_t numberOfMatches(const std::string& text) const { return allMatches(text).size(); }
  // Replaces every match; the template takes $0..$n for groups and "\" to
  // quote the next character. On a failed match run the text comes back as is.
  std::string replace(const std::string& text, const std::string& replacementTemplate) const;

  const std::string& pattern() const;

  struct Impl;

 private:
  explicit Regex(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

// Whole-text match of a pattern; an invalid pattern answers false.
bool regexMatches(const std::string& pattern, const std::string& text, unsigned options = 0);

}  // namespace ns
