#pragma once
// Percent-encoding of UTF-8 text (NSString's percent-encoding methods).
// An allowed set lists the ASCII characters left as they are; every other
// byte, including every byte of a non-ASCII character, becomes %XX (upper-case).

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

namespace ns {

class CharacterSet {
 public:
  CharacterSet() = default;
  explicit CharacterSet(const std::string& asciiCharacters);

  // RFC 3986 based sets, as the platform defines them.
  static CharacterSet urlQueryAllowed();     // unreserved + !$&'()*+,;=:@/?
  static CharacterSet urlFragmentAllowed();  // same as the query set
  static CharacterSet urlPathAllowed();      // unreserved + !$&'()*+,;=:@/
  static CharacterSet urlHostAllowed();      // unreserved + !$&'()*+,;=:[]
  static CharacterSet urlUserAllowed();      // unreserved + !$&'()*+,;=
  static CharacterSet alphanumerics();       // A-Z a-z 0-9 (ASCII only)
  static CharacterSet unreserved();          // A-Z a-z 0-9 - . _ ~

  bool contains(unsigned char c) const { return c < 128 && bits_[c]; }
  CharacterSet& add(const std::string& chars);
  CharacterSet& remove(const std::string& chars);

 private:
  std::bitset<128> bits_;
};

std::string percentEncode(const std::string& text, const CharacterSet& allowed);

// The legacy escaping rule: characters that may not appear in a URL at all
// are escaped, and so is every character of `alsoEscape` (for instance
// "!*'();:@&=+$,/?%#[]"). Characters legal in a URL are A-Z a-z 0-9
// -._~:/?#[]@!$&'()*+,;= and %.
std::string percentEscapeLegacy(const std::string& text, const std::string& alsoEscape);

// Replaces every %XX. nullopt when a '%' is not followed by two hexadecimal
// digits or the result is not valid UTF-8. '+' stays '+'.
std::optional<std::string> percentDecode(const std::string& text);

}  // namespace ns
