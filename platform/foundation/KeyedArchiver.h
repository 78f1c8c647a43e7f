#pragma once
// Keyed archives (NSKeyedArchiver / NSKeyedUnarchiver) of value trees and of
// objects that implement ns::Coding. Equal input gives equal bytes, so a
// digest of an archive can name a file. Unreadable, truncated, altered or
// foreign bytes give an Error (domain "NSCocoaErrorDomain", code 4864),
// never a crash; a value that cannot be archived gives code 4866.
//
// Byte form (all integers little-endian):
//   "OVKA"  magic, 4 bytes
//   0x01    format version
//   record  the top-level entries
//   crc32   of every byte before it (zlib's CRC-32), 4 bytes
// record  := varint count, then count times (text key, value); keys in byte order
// text    := varint length, then the UTF-8 bytes
// value   := one tag byte, then its payload:
//   'z' nil          'n' NSNull
//   'B' bool, 1 byte 0 or 1
//   'c' 'C' 1 byte, 's' 'S' 2 bytes, 'i' 'I' 4 bytes, 'q' 'Q' 8 bytes
//       (signed / unsigned integers, tagged with NSNumber's type char)
//   'f' float, 4-byte IEEE 754     'd' double, 8-byte IEEE 754
//   't' string: text               'x' data: varint length, then the bytes
//   'w' date: 8-byte IEEE 754 seconds since 1970
//   'a' array: varint count, then the values
//   'k' dictionary: record
//   'o' object: text class name, then the record its encodeWithCoder wrote
// varint  := unsigned LEB128, at most 10 bytes.
// Nesting is limited to kMaxDepth levels (which also stops object cycles).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Coder.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace ns {

inline constexpr int64_t kCoderReadCorruptError = 4864;
inline constexpr int64_t kCoderInvalidValueError = 4866;

class KeyedArchiver {
 public:
  static constexpr const char* kRootKey = "root";
  static constexpr size_t kMaxDepth = 512;

  using Factory = std::function<std::shared_ptr<Object>()>;
  // Makes objects of class `name` decodable. Thread-safe; a later
  // registration of the same name replaces the factory.
  static void registerClass(const std::string& name, Factory factory);

  // The value under "root" (archivedDataWithRootObject:).
  static Result<Data> archivedDataWithRootObject(const Value& root);
  // The value under an explicit key.
  static Result<Data> archivedData(const Value& value, std::string_view key);
  // Every entry of a coder as the top level.
  static Result<Data> archivedData(const Coder& topLevel);

  // The value under "root" (unarchiveObjectWithData:); nil when absent.
  static Result<Value> unarchiveObject(const Data& bytes);
  // The value under `key` (decodeObjectForKey: on a new unarchiver).
  static Result<Value> unarchiveObject(const Data& bytes, std::string_view key);
  // Every top-level entry.
  static Result<Coder> unarchiveCoder(const Data& bytes);
};

}  // namespace ns
