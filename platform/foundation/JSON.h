#pragma once
// JSON reading and writing of ns::Value (NSJSONSerialization), on RapidJSON.
//
// Reading: JSON objects become dictionaries (for a repeated key the last one
// wins), arrays arrays, strings strings (any UTF-8; \u escapes with surrogate
// pairs are decoded; invalid UTF-8 and a lone surrogate escape of either half
// are errors), true/false bool numbers, null the NSNull value. Numbers are
// converted as every JSON reader of the system converts them (JSONText.h):
// integers stay integers, Int64 or UInt64 above INT64_MAX; numbers with a
// fraction or exponent (or beyond UINT64_MAX) become the nearest double; a
// number past the largest double is an error, one below the smallest a
// signed zero. Nesting deeper than kMaxDepth is an error. Keys are ordered
// in O(n log n), so no object's size makes a reply slow to read. Errors are
// domain "NSCocoaErrorDomain", code 3840, with a description naming the
// problem and its byte offset (user info "NSJSONOffset").
//
// Writing: keys in byte order (dictionaries keep them sorted), so equal values
// give equal text. Strings escape '"', '\\' and '/' (written "\/", as the
// platform's serialiser does), \b \f \n \r \t, other control characters as
// \u00XX (lower-case hex); other characters are written as UTF-8, bytes that
// are not valid UTF-8 as \ufffd. Integers in plain digits; floating numbers
// in their shortest round-trip form (see Value::stringValue) with ".0" added
// when that form is integral, so 640.0 reads back as a double ("640.0",
// "-0.0", "1e+30"); a float is written in its own shortest form. NaN and
// infinity, nil, data, dates and objects cannot be written (code 3851).
//
// Compact form: no white space at all: {"a":[1,2],"b":"x"}
// Pretty form (one form only): two-space indentation per level, each element
// and entry on its own line, " : " between key and value, no line break at
// the end; an empty array or dictionary is written as the bracket, an empty
// line, and the closing bracket at the container's own indentation:
//   {
//     "a" : [
//       1,
//       2
//     ],
//     "b" : {
//
//     }
//   }

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace ns {

struct JSONReadOptions {
  // Accept a top-level value that is not an array or a dictionary.
  bool allowFragments = false;
};

struct JSONWriteOptions {
  bool pretty = false;
  // Accept a top-level value that is not an array or a dictionary.
  bool allowFragments = false;
};

class JSON {
 public:
  static constexpr size_t kMaxDepth = 512;

  static Result<Value> parse(std::string_view text, JSONReadOptions options = {});
  static Result<std::string> write(const Value& value, JSONWriteOptions options = {});
  // Whether write() would succeed without fragments (isValidJSONObject:).
  static bool isValidJSONObject(const Value& value);
};

}  // namespace ns
