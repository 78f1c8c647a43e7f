#pragma once
// Reading XML property lists (NSPropertyListSerialization) into ns::Value, on
// expat.
//
// The document is a "plist" element holding one value, or a value element
// alone: <dict> (<key> then a value, repeated; a repeated key keeps the last
// value), <array>, <string> (any UTF-8 text, entities decoded), <integer>
// (decimal with an optional sign; Int64, or UInt64 above INT64_MAX), <real>
// (a double, also "nan", "inf" and "-inf"), <true/>, <false/> (bool
// numbers), <data> (Base64, white space ignored) and <date>
// ("YYYY-MM-DDTHH:MM:SSZ", UTC). Anything else is an error: unknown
// elements, text between the elements of a container, a key without value,
// numbers that do not read whole, nesting deeper than kMaxDepth, and
// documents that declare entities (no entity is ever expanded from a DTD).
// Errors are domain "NSCocoaErrorDomain", code 3840, with a description.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace ns {

class PropertyList {
 public:
  static constexpr size_t kMaxDepth = 512;

  static Result<Value> parse(std::string_view xml);
  // The property list in a file; a file that cannot be read is code 260
  // (NSFileReadNoSuchFileError) when missing, 256 otherwise.
  static Result<Value> readFile(const std::string& path);
};

}  // namespace ns
