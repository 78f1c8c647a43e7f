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

#include "tests/support/PngChunks.h"

namespace ovtest {

inline std::string stripedPng(uint32_t w, uint32_t h) {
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
  return pngFile(pngHeaderChunk(w, h, 8, 2), packed);
}

}  // namespace ovtest
