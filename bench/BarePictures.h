#pragma once
// The format libraries called bare, as the pictures' benchmarks' floors:
// libjpeg-turbo's whole decode to RGBA and its encoder, libpng's reader to
// RGBA. A failure ends the program (the inputs are the
// benchmarks' own).

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "tests/support/LibraryPictures.h"

namespace bare {

// libjpeg-turbo's whole decode to RGBA (the tests' reference decode).
inline std::vector<JSAMPLE> libjpegDecode(const std::string& bytes) {
  return ovtest::libjpegRgba(bytes);
}

inline std::string libjpegEncode(const unsigned char* rgba, int w, int h, int quality) {
  return ovtest::libjpegEncodeRows(w, h, 4, JCS_EXT_RGBA, quality, false, [&](int y) {
    return rgba + static_cast<size_t>(y) * w * 4;
  });
}

// libpng's sequential reader, every row into a picture-sized RGBA buffer
// (no setjmp: a failure makes libpng abort).
inline std::vector<png_byte> libpngDecode(const std::string& bytes) {
  struct Input {
    const std::string* bytes;
    size_t pos;
  } input{&bytes, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &input, [](png_structp p, png_bytep to, size_t n) {
    auto* in = static_cast<Input*>(png_get_io_ptr(p));
    if (n > in->bytes->size() - in->pos)
      png_error(p, "short");
    std::memcpy(to, in->bytes->data() + in->pos, n);
    in->pos += n;
  });
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  std::vector<png_byte> px(rowBytes * h);
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < h; ++y)
      png_read_row(png, px.data() + rowBytes * y, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return px;
}

}  // namespace bare
