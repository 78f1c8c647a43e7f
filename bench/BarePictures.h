#pragma once
// The format libraries called bare, as the pictures' benchmarks' floors:
// libjpeg-turbo's whole decode to RGBA and its encoder, libpng's reader to
// RGBA, and each library's own scaled decode into a box. A failure ends the
// program (the inputs are the benchmarks' own).

#include <png.h>

#include <algorithm>
#include <cstdint>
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

// libpng's input from memory.
struct PngInput {
  const std::string* bytes;
  size_t pos;
  static void read(png_structp p, png_bytep to, size_t n) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(p));
    if (n > in->bytes->size() - in->pos)
      png_error(p, "short");
    std::memcpy(to, in->bytes->data() + in->pos, n);
    in->pos += n;
  }
};

// libpng's sequential reader, every row into a picture-sized RGBA buffer
// (no setjmp: a failure makes libpng abort).
inline std::vector<png_byte> libpngDecode(const std::string& bytes) {
  PngInput input{&bytes, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &input, PngInput::read);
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

// The bare library's own answer to "this picture at a view's size": rows
// summed into one row of sums, each group of rows averaged into a row of an
// outW x outH box (nearest columns, as a plain loop does). Both scaled
// decoders below end in it.
class BareBox {
 public:
  BareBox(int w, int h, int outW, int outH)
      : w_(w), h_(h), outW_(outW), outH_(outH), columnOf_(static_cast<size_t>(w)),
        sums_(static_cast<size_t>(outW) * 4), out_(static_cast<size_t>(outW) * outH * 4) {
    for (int x = 0; x < w; ++x)
      columnOf_[x] = static_cast<int>(static_cast<int64_t>(x) * outW / w) * 4;
  }
  void add(const unsigned char* rgba) {
    for (int x = 0; x < w_; ++x, rgba += 4) {
      uint32_t* sum = &sums_[columnOf_[x]];
      sum[0] += rgba[0];
      sum[1] += rgba[1];
      sum[2] += rgba[2];
      sum[3] += rgba[3];
    }
    ++row_;
    const int end = static_cast<int>(static_cast<int64_t>(outRow_ + 1) * h_ / outH_);
    if (row_ < end)
      return;
    const uint32_t n = static_cast<uint32_t>((end - static_cast<int64_t>(outRow_) * h_ / outH_) *
                                             ((w_ + outW_ - 1) / outW_));
    for (size_t i = 0; i < sums_.size(); ++i)
      out_[static_cast<size_t>(outRow_) * outW_ * 4 + i] = static_cast<unsigned char>(sums_[i] / n);
    std::fill(sums_.begin(), sums_.end(), 0);
    ++outRow_;
  }
  std::vector<unsigned char>& pixels() { return out_; }

 private:
  int w_, h_, outW_, outH_;
  int row_ = 0, outRow_ = 0;
  std::vector<int> columnOf_;
  std::vector<uint32_t> sums_;
  std::vector<unsigned char> out_;
};

// libjpeg-turbo at the smallest DCT scale (1/8 to 1) whose output covers
// outW x outH, its rows averaged into the box.
inline std::vector<unsigned char> libjpegScaledDecode(const std::string& bytes,
                                                      int outW,
                                                      int outH) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_RGBA;
  cinfo.scale_denom = 8;
  for (cinfo.scale_num = 1; cinfo.scale_num < 8; ++cinfo.scale_num) {
    jpeg_calc_output_dimensions(&cinfo);
    if (static_cast<int>(cinfo.output_width) >= outW &&
        static_cast<int>(cinfo.output_height) >= outH)
      break;
  }
  jpeg_start_decompress(&cinfo);
  const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
  const double s = std::min(1.0, std::min(static_cast<double>(outW) / w, static_cast<double>(outH) / h));
  BareBox box(w, h, std::max(1, static_cast<int>(w * s + 0.5)), std::max(1, static_cast<int>(h * s + 0.5)));
  std::vector<JSAMPLE> row(static_cast<size_t>(w) * 4);
  JSAMPROW rows[] = {row.data()};
  while (cinfo.output_scanline < cinfo.output_height) {
    jpeg_read_scanlines(&cinfo, rows, 1);
    box.add(row.data());
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return std::move(box.pixels());
}

// libpng's sequential reader, one row at a time into one row buffer, the
// rows averaged into the box (a picture that is not interlaced).
inline std::vector<unsigned char> libpngRowsIntoBox(const std::string& bytes, int outW, int outH) {
  PngInput input{&bytes, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &input, PngInput::read);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  const int w = static_cast<int>(png_get_image_width(png, info));
  const int h = static_cast<int>(png_get_image_height(png, info));
  const double s = std::min(1.0, std::min(static_cast<double>(outW) / w, static_cast<double>(outH) / h));
  BareBox box(w, h, std::max(1, static_cast<int>(w * s + 0.5)), std::max(1, static_cast<int>(h * s + 0.5)));
  std::vector<png_byte> row(png_get_rowbytes(png, info));
  for (int y = 0; y < h; ++y) {
    png_read_row(png, row.data(), nullptr);
    box.add(row.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return std::move(box.pixels());
}

}  // namespace bare
