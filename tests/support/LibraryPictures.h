#pragma once
// Pictures written by the format libraries themselves, not by the encoder
// under test: a JPEG of any kind libjpeg writes (progressive, grey), a GIF
// through giflib (a frame smaller than its screen, a transparent colour,
// interlaced), and an Adam7-interlaced PNG's data laid out by hand.

#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace ovtest {

// libjpeg's encoder, bare: a w x h JPEG of `components` samples a pixel in
// `space`, its rows given by `rowAt(y)`; progressive with libjpeg's usual
// scans when asked, and every component at full resolution (4:4:4) when
// asked, else libjpeg's default sampling.
template <class Row>
std::string libjpegEncodeRows(int w,
                              int h,
                              int components,
                              J_COLOR_SPACE space,
                              int quality,
                              bool progressive,
                              Row rowAt,
                              bool fullChroma = false) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);  // a failure ends the program
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (fullChroma)
    for (int c = 0; c < cinfo.num_components; ++c)
      cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  if (progressive)
    jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[] = {const_cast<JSAMPROW>(rowAt(static_cast<int>(cinfo.next_scanline)))};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

// A w x h JPEG of `components` (1 grey, 3 RGB, 4 CMYK as Adobe stores it:
// 255 no ink) samples a pixel given as `sample(x, y, c)`; progressive with
// libjpeg's usual scans when asked.
template <class F>
std::string libjpegPicture(int w, int h, int components, bool progressive, F sample) {
  std::vector<JSAMPLE> row(static_cast<size_t>(w) * components);
  const J_COLOR_SPACE space =
      components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
  return libjpegEncodeRows(w, h, components, space, 90, progressive, [&](int y) {
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < components; ++c)
        row[static_cast<size_t>(x) * components + c] = static_cast<JSAMPLE>(sample(x, y, c));
    return row.data();
  });
}

// libjpeg's own whole decode of a JPEG, at full scale, to RGBA.
inline std::vector<JSAMPLE> libjpegRgba(const std::string& bytes) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  std::vector<JSAMPLE> px(static_cast<size_t>(cinfo.output_width) * cinfo.output_height * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = px.data() + static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return px;
}

struct GifFrame {
  int screenW, screenH;
  int left, top, w, h;
  bool interlaced;
  int transparent;                  // -1 for none
  std::vector<GifColorType> colors;  // a power of two of them
  std::vector<uint8_t> indices;      // w x h, rows top to bottom
};

inline std::string giflibPicture(const GifFrame& f) {
  std::string out;
  auto append = [](GifFileType* gif, const GifByteType* data, int n) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), n);
    return n;
  };
  int error = 0;
  GifFileType* gif = EGifOpen(&out, append, &error);
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(f.colors.size()), f.colors.data());
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, f.screenW, f.screenH, 8, 0, map);
  if (f.transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = f.transparent;
    GifByteType ext[4];
    const size_t n = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
  }
  EGifPutImageDesc(gif, f.left, f.top, f.w, f.h, f.interlaced, nullptr);
  std::vector<int> order;
  if (f.interlaced) {
    for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
      for (int y = start; y < f.h; y += step)
        order.push_back(y);
  } else {
    for (int y = 0; y < f.h; ++y)
      order.push_back(y);
  }
  for (int y : order)
    EGifPutLine(gif, const_cast<GifPixelType*>(&f.indices[static_cast<size_t>(y) * f.w]), f.w);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// An image's filtered rows (filter byte 0, `bytesPerPixel` a pixel, rows of
// w pixels given whole) laid out as Adam7's seven passes.
inline std::string adam7Of(const std::vector<std::string>& rows, int w, int bytesPerPixel) {
  static constexpr int kX0[] = {0, 4, 0, 2, 0, 1, 0}, kDx[] = {8, 8, 4, 4, 2, 2, 1};
  static constexpr int kY0[] = {0, 0, 4, 0, 2, 0, 1}, kDy[] = {8, 8, 8, 4, 4, 2, 2};
  std::string out;
  const int h = static_cast<int>(rows.size());
  for (int pass = 0; pass < 7; ++pass) {
    if (kX0[pass] >= w)
      continue;
    for (int y = kY0[pass]; y < h; y += kDy[pass]) {
      out += '\0';
      for (int x = kX0[pass]; x < w; x += kDx[pass])
        out += rows[y].substr(static_cast<size_t>(x) * bytesPerPixel, bytesPerPixel);
    }
  }
  return out;
}

}  // namespace ovtest
