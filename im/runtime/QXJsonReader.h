#pragma once
// Reads JSON from outside (REST replies, the server list, stored texts) into
// a RapidJSON document the way every JSON reader of the system reads
// (platform/foundation/JSONText.h): numbers converted by the one shared
// conversion (a number past the largest double is refused, one below the
// smallest is a signed zero), invalid UTF-8 and lone surrogate escapes
// refused. The reader runs iteratively and refuses nesting deeper than
// kMaxDepth, so code that walks the document afterwards (writing it back,
// copying it) stays shallow too.

#include <rapidjson/fwd.h>

#include <string>
#include <string_view>

namespace quillon {

class QXJsonReader {
 public:
  // Far deeper than any reply or stored text of ours.
  static constexpr int kMaxDepth = 64;

  // Fills `doc` from `text`. False, with `doc` left null, when the text is
  // not one JSON value by the rules above, holds a NUL byte, or nests deeper
  // than kMaxDepth; `error` (when given) then says what and where ("Invalid
  // JSON: Number too big to be stored in double. around character 62.").
  static bool parse(rapidjson::Document& doc, std::string_view text, std::string* error = nullptr);
};

}  // namespace quillon
