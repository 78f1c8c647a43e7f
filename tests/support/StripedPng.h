#pragma once
// A large PNG made quickly: w x h RGB pixels in vertical stripes, red rising
// from 0 at the left edge to 255 at the right, green 64, blue 128. Every row
// after the first repeats the one above (the "up" filter with no change), so
// the compressed picture is small and built in a fraction of a second even at
// 7000 x 7000, without ever holding its pixels; decoding it costs what any
// picture of its size does.

#include <zlib.h>

#include <cstdint>
#include <string>

namespace ovtest {

inline std::string stripedPng(uint32_t w, uint32_t h) {
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  auto chunk = [&be32](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
  };
  std::string first(1, '\0');  // no filter
  for (uint32_t x = 0; x < w; ++x) {
    first += static_cast<char>(w > 1 ? x * 255 / (w - 1) : 0);
    first += static_cast<char>(64);
    first += static_cast<char>(128);
  }
  std::string same(first.size(), '\0');
  same[0] = 2;  // up: each sample as the one above
  z_stream z{};
  deflateInit(&z, Z_BEST_SPEED);
  std::string packed;
  char out[1 << 16];
  auto feed = [&](const std::string& row, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    z.avail_in = static_cast<uInt>(row.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      deflate(&z, flush);
      packed.append(out, sizeof out - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(first, h > 1 ? Z_NO_FLUSH : Z_FINISH);
  for (uint32_t y = 1; y < h; ++y)
    feed(same, y + 1 < h ? Z_NO_FLUSH : Z_FINISH);
  deflateEnd(&z);
  const std::string header = be32(w) + be32(h) + std::string("\x08\x02\0\0\0", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) +
         chunk("IEND", "");
}

}  // namespace ovtest
