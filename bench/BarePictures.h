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
  return ovtest::libjpegEncodeRows(w, h, 4, JCS_EXT_RGBA, quality, false,
                                   [&](int y) { return rgba + static_cast<size_t>(y) * w * 4; });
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
// averaged into an outW x outH box by area, as a plain loop in floats does:
// each source pixel weighted by the part of it inside each output pixel
// (an edge pixel split between two). Both scaled decoders below end in it.
class BareBox {
 public:
  BareBox(int w, int h, int outW, int outH)
      : w_(w),
        h_(h),
        outW_(outW),
        outH_(outH),
        parts_(static_cast<size_t>(w)),
        line_((static_cast<size_t>(outW) + 1) * 4),
        sums_((static_cast<size_t>(outW) + 1) * 4),
        next_((static_cast<size_t>(outW) + 1) * 4),
        out_(static_cast<size_t>(outW) * outH * 4) {
    for (int x = 0; x < w; ++x)
      parts_[x] = partOf(x, w, outW);
  }
  void add(const unsigned char* rgba) {
    std::fill(line_.begin(), line_.end(), 0.0f);
    for (int x = 0; x < w_; ++x, rgba += 4) {
      const Part& p = parts_[x];
      float* l = &line_[static_cast<size_t>(p.bin) * 4];
      if (p.second == 0) {  // inside one output column
        for (int c = 0; c < 4; ++c)
          l[c] += p.first * rgba[c];
        continue;
      }
      for (int c = 0; c < 4; ++c) {
        l[c] += p.first * rgba[c];
        l[c + 4] += p.second * rgba[c];
      }
    }
    const Part row = partOf(row_++, h_, outH_);
    for (size_t i = 0; i < line_.size(); ++i) {
      sums_[i] += row.first * line_[i];
      next_[i] += row.second * line_[i];
    }
    // The output row ends with this source row when it reaches its edge.
    if (row.second > 0 || static_cast<int64_t>(row_) * outH_ % h_ == 0) {
      for (int i = 0; i < outW_ * 4; ++i)
        out_[static_cast<size_t>(outRow_) * outW_ * 4 + i] =
            static_cast<unsigned char>(std::min(255.0f, sums_[i] + 0.5f));
      std::swap(sums_, next_);
      std::fill(next_.begin(), next_.end(), 0.0f);
      ++outRow_;
    }
  }
  std::vector<unsigned char>& pixels() { return out_; }

 private:
  struct Part {
    int bin = 0;
    float first = 0, second = 0;
  };
  // Source pixel i of n spans [i, i + 1) * m / n in output pixels.
  static Part partOf(int i, int n, int m) {
    const double lo = static_cast<double>(i) * m / n, hi = static_cast<double>(i + 1) * m / n;
    Part p;
    p.bin = std::min(m - 1, static_cast<int>(lo));
    const double edge = p.bin + 1;
    p.first = static_cast<float>(std::min(hi, edge) - lo);
    p.second = hi > edge + 1e-9 ? static_cast<float>(hi - edge) : 0.0f;
    return p;
  }
  int w_, h_, outW_, outH_;
  int row_ = 0, outRow_ = 0;
  std::vector<Part> parts_;
  std::vector<float> line_, sums_, next_;
  std::vector<unsigned char> out_;
};

// libjpeg-turbo at the smallest DCT scale (1/8 to 1) whose output leaves
// at least 3 : 2 to average into the picture fitted into outW x outH (fewer
// block means per output pixel stray from the photo's area average), its
// rows averaged into that.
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
  // The picture fitted into the box, then the scale for that.
  const double iw = cinfo.image_width, ih = cinfo.image_height;
  const double s = std::min(1.0, std::min(outW / iw, outH / ih));
  const int fitW = std::max(1, static_cast<int>(iw * s + 0.5));
  const int fitH = std::max(1, static_cast<int>(ih * s + 0.5));
  cinfo.scale_denom = 8;
  for (cinfo.scale_num = 1; cinfo.scale_num < 8; ++cinfo.scale_num) {
    jpeg_calc_output_dimensions(&cinfo);
    if (2 * static_cast<int64_t>(cinfo.output_width) >= 3 * static_cast<int64_t>(fitW) &&
        2 * static_cast<int64_t>(cinfo.output_height) >= 3 * static_cast<int64_t>(fitH))
      break;
  }
  jpeg_start_decompress(&cinfo);
  const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
  BareBox box(w, h, fitW, fitH);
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
  const double s =
      std::min(1.0, std::min(static_cast<double>(outW) / w, static_cast<double>(outH) / h));
  BareBox box(w, h, std::max(1, static_cast<int>(w * s + 0.5)),
              std::max(1, static_cast<int>(h * s + 0.5)));
  std::vector<png_byte> row(png_get_rowbytes(png, info));
  for (int y = 0; y < h; ++y) {
    png_read_row(png, row.data(), nullptr);
    box.add(row.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return std::move(box.pixels());
}

}  // namespace bare
