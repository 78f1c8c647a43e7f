#pragma once
// Finds web links in a text (a data detector for links only). A link starts
// with "http://" or "https://" (any letter case) or with "www." and runs
// over the characters a URL may hold; punctuation that ends a sentence
// (".", ",", "!", "?", ";", ":", quotes) and a closing bracket without its
// opening one are left out at its end. A link needs a host character after
// its start, and it does not start inside a word ("awww.x" holds none).
// Ranges are in UTF-16 units; a "www." link's URL gets "http://" in front.

#include <string>
#include <vector>

#include "platform/uikit/AttributedString.h"

namespace ui {

struct LinkMatch {
  Range range;      // UTF-16 units of the searched text
  std::string url;  // the absolute URL text
  bool operator==(const LinkMatch&) const = default;
};

class LinkDetector {
 public:
  // Every link of `text`, in text order.
  std::vector<LinkMatch> matchesInString(const std::string& text) const;
};

}  // namespace ui
