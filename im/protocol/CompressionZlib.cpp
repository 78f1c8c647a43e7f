/*
 * Packs and unpacks payloads with zlib, each call working on its own local buffer and stream.
 * Results are built in that buffer and swapped into the output only on success, so input and
 * output may even be the same string. Unpacking runs through one bounded routine that enlarges its
 * buffer step by step up to a cap.
 */
#include "im/protocol/CompressionZlib.h"

#include <zlib.h>

#include <algorithm>

namespace quillon::protocol {

CompressionZlib::CompressionZlib() : CompressionBase(1) {}

bool CompressionZlib::compress(const std::string& input, std::string& output) {
  if (input.empty())
    return false;
  std::string area(input.size(), '\0');
  // Goes in as the room available and comes back as the bytes written, which resize() then trims
  // to.
  uLongf length = static_cast<uLongf>(area.size());
  const int rc = ::compress2(reinterpret_cast<Bytef*>(area.data()), &length,
                             reinterpret_cast<const Bytef*>(input.data()),
                             static_cast<uLong>(input.size()), Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK)
    return false;
  area.resize(length);
  output.swap(area);
  return true;
}

bool CompressionZlib::uncompress(const std::string& input, std::string& output) {
  return uncompressBounded(input, output, kMaxUncompressedSize);
}

bool CompressionZlib::uncompressBounded(const std::string& input,
                                        std::string& output,
                                        size_t maxSize) {
  if (input.empty() || maxSize == 0)
    return false;
  // One inflate pass over a growing area (linear in the output, unlike
  // restarting from scratch with a larger area each time).
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK)
    return false;
  // With a large enough cap, 100 input bytes start with 300 bytes of room, then 600, then 1200.
  std::string area(std::min(input.size() * 3, maxSize), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  size_t produced = 0;
  int rc = Z_OK;
  for (;;) {
    // Recomputed on each pass because resize() may have moved the buffer; produced marks where the
    // output continues.
    stream.next_out = reinterpret_cast<Bytef*>(area.data() + produced);
    stream.avail_out = static_cast<uInt>(area.size() - produced);
    rc = inflate(&stream, Z_NO_FLUSH);
    produced = area.size() - stream.avail_out;
    if (rc == Z_STREAM_END)
      break;
    if (rc != Z_OK && rc != Z_BUF_ERROR)
      break;
    if (stream.avail_out != 0) {
      // Input used up before the stream ended: truncated.
      rc = Z_DATA_ERROR;
      break;
    }
    if (area.size() >= maxSize) {
      rc = Z_MEM_ERROR;
      break;
    }
    area.resize(std::min(area.size() * 2, maxSize));
  }
  inflateEnd(&stream);
  if (rc != Z_STREAM_END)
    return false;
  area.resize(produced);
  output.swap(area);
  return true;
}

void CompressionZlib::reset() {}

}  // namespace quillon::protocol
