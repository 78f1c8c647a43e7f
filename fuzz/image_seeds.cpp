// Writes the hand-made seeds of fuzz/corpus/image_decode_fuzz: pictures of
// every kind the decoders take and the hostile ones they refuse. Not a fuzz
// target; build and run it by hand when the seeds change:
//   c++ -std=c++20 -O2 -I. fuzz/image_seeds.cpp -ljpeg -lgif -lz -o /tmp/image_seeds
//   /tmp/image_seeds fuzz/corpus/image_decode_fuzz
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/LibraryPictures.h"
#include "tests/support/PngChunks.h"

namespace {
void write(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream(dir + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string rows(int w, int h, int bytesPerPixel) {
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw += '\0';
    for (int x = 0; x < w * bytesPerPixel; ++x)
      raw += static_cast<char>(x * 13 + y * 7);
  }
  return raw;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  using namespace ovtest;
  auto ramp = [](int x, int y, int c) { return (x * 9 + y * 5 + c * 70) & 0xff; };
  // A frame header for 64 x 64 and nothing after it.
  write(dir, "frame_header_only.jpg",
        std::string("\xff\xd8\xff\xc0\x00\x11\x08\x00\x40\x00\x40\x03\x01\x22\x00\x02\x11\x01"
                    "\x03\x11\x01\xff\xd9",
                    23));
  // 1 x 1 pictures whose data inflates to far more than one row: 48 MiB
  // passes the chunks' lengths and is refused by the decoder after its row,
  // 64 MiB is refused from the lengths.
  write(dir, "inflates_48mib.png",
        pngFile(pngHeaderChunk(1, 1, 8, 0), zlibWithHiddenZeros(std::string(2, '\0'), 48 << 20)));
  write(dir, "inflates_64mib.png",
        pngFile(pngHeaderChunk(1, 1, 8, 6), zlibWithHiddenZeros(std::string(5, '\0'), 64 << 20)));
  write(dir, "no_idat.png",
        pngSignature() + pngHeaderChunk(4, 4, 8, 2) + pngChunk("IEND", ""));
  std::vector<std::string> rampRows(9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9 * 3; ++x)
      rampRows[y] += static_cast<char>(x * 13 + y * 7);
  write(dir, "interlaced.png", pngFile(pngHeaderChunk(9, 9, 8, 2, 1), zlibOf(adam7Of(rampRows, 9, 3))));
  write(dir, "palette_trns.png",
        pngFile(pngHeaderChunk(5, 3, 4, 3), zlibOf(rows(3, 3, 1)),
                pngChunk("PLTE", std::string(16 * 3, '\x5a')) + pngChunk("tRNS", "\x10\x80")));
  write(dir, "grey16_trns.png",
        pngFile(pngHeaderChunk(3, 2, 16, 0), zlibOf(rows(3, 2, 2)), pngChunk("tRNS", "\x07\x0e")));
  write(dir, "grey_alpha.png", pngFile(pngHeaderChunk(3, 2, 8, 4), zlibOf(rows(3, 2, 2))));
  // A progressive JPEG under a PNG's name: decoded by what it is.
  write(dir, "progressive_jpeg.png", libjpegPicture(32, 24, 3, true, ramp));
  write(dir, "cmyk.jpg", libjpegPicture(16, 16, 4, false, ramp));
  write(dir, "grey.jpg", libjpegPicture(16, 8, 1, false, ramp));
  GifFrame frame{6, 5, 1, 1, 4, 3, true, 1, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}},
                 {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1}};
  write(dir, "interlaced_transparent.gif", giflibPicture(frame));
  // A 1 x 1 frame on a large screen: decoded into a box line by line, the
  // screen never held. At the fuzz target's cap (2048 x 2048), plainly and
  // interlaced, and at 7000 x 7000, past it.
  GifFrame dot{2048, 2048, 1000, 1000, 1, 1, false, -1, {{255, 0, 0}, {0, 0, 255}}, {1}};
  write(dir, "dot_on_large_screen.gif", giflibPicture(dot));
  dot.interlaced = true;
  write(dir, "dot_on_large_screen_interlaced.gif", giflibPicture(dot));
  dot = {7000, 7000, 3500, 3500, 1, 1, false, -1, {{255, 0, 0}, {0, 0, 255}}, {1}};
  write(dir, "dot_on_7000_screen.gif", giflibPicture(dot));
  // A small progressive JPEG (4:2:0, several scans): its coefficients are
  // kept whole, and counted in the decode budget.
  write(dir, "progressive.jpg", libjpegPicture(40, 24, 3, true, ramp));
  return 0;
}
