/*
 * Compresses and expands whole buffers in memory with zlib. Both directions hand zlib the entire
 * input at once and grow the output as it fills, and a result is returned only if zlib reports the
 * end of the stream; partial output is dropped.
 */
#include "platform/foundation/Compression.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace ns::compression {
namespace {

int windowBits(Format f) {
  switch (f) {
    case Format::Gzip:
      return 15 + 16;
    case Format::Zlib:
      return 15;
    case Format::Raw:
      return -15;
    case Format::Auto:
      return 15 + 32;
  }
  return 15;
}

constexpr size_t kChunk = 16384;

}  // namespace

std::optional<Data> deflate(const Data& in, Format format, int level) {
  if (in.empty())
    return Data();
  // zlib counts available input in a uInt, so a longer buffer would have its size cut short.
  if (in.size() > UINT_MAX)
    return std::nullopt;
  z_stream zs{};
  // The header detection value for Auto is valid only for inflating, so 15 replaces it.
  int bits = format == Format::Auto ? 15 : windowBits(format);
  if (deflateInit2(&zs, level, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  Data out;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  int rc;
  do {
    size_t have = out.size();
    out.resize(have + kChunk);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + have);
    zs.avail_out = kChunk;
    rc = ::deflate(&zs, Z_FINISH);
    // Trimming to the bytes written makes out.size() the place where the next chunk starts.
    out.resize(have + kChunk - zs.avail_out);
  } while (rc == Z_OK || rc == Z_BUF_ERROR);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END)
    return std::nullopt;
  return out;
}

std::optional<Data> inflate(const Data& in, Format format, size_t maxOutput) {
  if (in.empty())
    return Data();
  if (in.size() > UINT_MAX)
    return std::nullopt;
  z_stream zs{};
  if (inflateInit2(&zs, windowBits(format)) != Z_OK)
    return std::nullopt;
  Data out;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  // Start at one and a half times the input, grow by half the input (at least a chunk).
  size_t step = std::max(kChunk, in.size() / 2);
  // First size to try. For 100000 bytes of input the output starts at 150000 and then grows to
  // 200000, each held to maxOutput; for tiny input the chunk size wins.
  size_t cap = std::min(maxOutput, in.size() + in.size() / 2);
  int rc = Z_OK;
  while (true) {
    size_t have = static_cast<size_t>(zs.total_out);
    if (out.size() <= have) {
      if (out.size() >= maxOutput) {
        // The stream wants more than we allow: see whether it ends right here.
        char probe;
        // Output of exactly maxOutput bytes may still have its trailer unread. One spare byte lets
        // zlib finish: if the byte stays unused at the stream's end, the data fits, otherwise it
        // is over the cap.
        zs.next_out = reinterpret_cast<Bytef*>(&probe);
        zs.avail_out = 1;
        rc = ::inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END && zs.avail_out == 1)
          break;
        rc = Z_MEM_ERROR;
        break;
      }
      out.resize(std::min(maxOutput, std::max(cap, out.size() + step)));
    }
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + have);
    // Room beyond what a uInt can hold is offered in later passes, as total_out moves on.
    zs.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - have, UINT_MAX));
    rc = ::inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_STREAM_END)
      break;
    if (rc == Z_OK)
      continue;
    if (rc == Z_BUF_ERROR && zs.avail_out == 0)
      continue;  // needs more room
    break;       // truncated (Z_BUF_ERROR with input used up) or damaged
  }
  size_t total = static_cast<size_t>(zs.total_out);
  inflateEnd(&zs);
  if (rc != Z_STREAM_END)
    return std::nullopt;
  // Cuts off the room that was reserved but not filled.
  out.resize(total);
  return out;
}

}  // namespace ns::compression
