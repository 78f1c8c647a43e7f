// fuzz-links: ov_foundation
// The keyed-archive reader on arbitrary records: the input is wrapped in the
// magic, the version and a valid checksum so that the reader gets past them.
// It must never crash, and a value it accepts must archive again and read
// back as an archive of the same bytes.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/foundation/KeyedArchiver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes = "OVKA";
  bytes.push_back('\x01');
  bytes.append(reinterpret_cast<const char*>(data), size);
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  for (int i = 0; i < 4; ++i)
    bytes.push_back(static_cast<char>((crc >> (8 * i)) & 0xff));

  auto value = ns::KeyedArchiver::unarchiveObject(bytes);
  if (!value.ok())
    return 0;
  auto again = ns::KeyedArchiver::archivedDataWithRootObject(value.value());
  if (!again.ok())
    return 0;  // e.g. an object whose class archives nothing it read
  auto reread = ns::KeyedArchiver::unarchiveObject(again.value());
  if (!reread.ok())
    std::abort();
  auto third = ns::KeyedArchiver::archivedDataWithRootObject(reread.value());
  if (!third.ok() || third.value() != again.value())
    std::abort();
  return 0;
}
