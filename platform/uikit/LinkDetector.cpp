#include "platform/uikit/LinkDetector.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/foundation/Regex.h"

namespace ui {

namespace {

const ns::Regex* linkPattern() {
  // Not preceded by a letter, digit, "@" or "." (no start inside a word or
  // an address); then a scheme or "www." and the URL characters (ASCII).
  static const std::optional<ns::Regex> re = ns::Regex::create(
      R"((?<![a-z0-9@.])(?:https?://|www\.)[a-z0-9\-._~:/?#\[\]@!$&'()*+,;=%]+)",
      ns::Regex::kCaseInsensitive);
  return re ? &*re : nullptr;
}

bool isTrailingPunctuation(char c) {
  return c == '.' || c == ',' || c == '!' || c == '?' || c == ';' || c == ':' || c == '\'' ||
         c == '"';
}

// Drops sentence punctuation and unbalanced closing brackets from the end.
std::string trimLink(std::string s) {
  for (;;) {
    if (s.empty())
      return s;
    char c = s.back();
    if (isTrailingPunctuation(c)) {
      s.pop_back();
      continue;
    }
    if (c == ')' || c == ']') {
      char open = c == ')' ? '(' : '[';
      if (std::count(s.begin(), s.end(), c) > std::count(s.begin(), s.end(), open)) {
        s.pop_back();
        continue;
      }
    }
    return s;
  }
}

size_t prefixLength(const std::string& link) {
  std::string lower;
  for (size_t i = 0; i < link.size() && i < 8; ++i)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(link[i]))));
  if (lower.rfind("https://", 0) == 0)
    return 8;
  if (lower.rfind("http://", 0) == 0)
    return 7;
  return 4;  // "www."
}

}  // namespace

std::vector<LinkMatch> LinkDetector::matchesInString(const std::string& text) const {
  std::vector<LinkMatch> out;
  const ns::Regex* re = linkPattern();
  if (!re || text.empty())
    return out;
  for (const ns::RegexMatch& m : re->allMatches(text)) {
    // The link is ASCII, so its UTF-16 length is its byte length.
    std::string link = trimLink(m.text());
    size_t prefix = prefixLength(link);
    if (link.size() <= prefix || !std::isalnum(static_cast<unsigned char>(link[prefix])))
      continue;
    LinkMatch match;
    match.range = {static_cast<int64_t>(m.location), static_cast<int64_t>(link.size())};
    match.url = prefix == 4 ? "http://" + link : link;
    out.push_back(std::move(match));
  }
  return out;
}

}  // namespace ui
