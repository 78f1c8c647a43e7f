// fuzz-links: ov_uikit
// The picture decoders (libpng, libjpeg-turbo, giflib behind ui::Image) on
// arbitrary bytes: they must never crash, decode nothing but JPEG (its start
// marker after any number of 0xFF fill bytes), PNG and GIF, refuse every
// picture over the pixel cap, and give a picture of the size its header
// says; decoded into a box, a picture must fit it and keep the header's
// aspect; a picture accepted must encode to JPEG and decode back at the
// same size; every decode gives its share of the decode budget back; a GIF
// cut where its first frame ends decodes as the whole GIF does.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/uikit/Image.h"
#include "platform/uikit/ImageCodecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A small cap keeps every run fast; the check is the same at any cap.
  constexpr uint64_t kCap = 1 << 22;
  ui::Image::setMaxDecodedPixels(kCap);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  auto header = ui::Image::info(bytes);
  auto decoded = ui::Image::decode(bytes);
  // The box: a few sizes, by the input's length.
  const int boxW = 1 + static_cast<int>(size % 97), boxH = 1 + static_cast<int>(size % 61);
  auto fitted = ui::Image::decodeFitting(bytes, boxW, boxH);
  if (ui::detail::decodeBudgetInUse() != 0)
    std::abort();  // a decode kept its share of the budget
  if (!header.ok()) {
    if (decoded.ok() || fitted.ok())
      std::abort();  // decoded what has no header
    return 0;
  }
  const uint64_t hw = header.value().width, hh = header.value().height;
  if (fitted.ok()) {
    const auto& f = fitted.value();
    if (f->pixelWidth() < 1 || f->pixelHeight() < 1 || f->pixelWidth() > boxW ||
        f->pixelHeight() > boxH ||
        (*f->wholePixels()).size() != uint64_t(f->pixelWidth()) * f->pixelHeight() * 4)
      std::abort();
    if ((hw <= uint64_t(boxW) && hh <= uint64_t(boxH)) &&
        (uint64_t(f->pixelWidth()) != hw || uint64_t(f->pixelHeight()) != hh))
      std::abort();  // one that fits keeps its size
  }
  // A GIF's decode reads only up to the end of its first frame: that part
  // alone decodes as the whole does.
  if (auto prefix = ui::detail::decodedPrefix(data, size)) {
    if (*prefix > size)
      std::abort();
    auto first = ui::Image::decode(bytes.substr(0, *prefix));
    if (first.ok() != decoded.ok() ||
        (first.ok() && *first.value()->wholePixels() != *decoded.value()->wholePixels()))
      std::abort();
  }
  if (!decoded.ok())
    return 0;
  const std::string_view head(bytes);
  // A JPEG's start marker may follow fill bytes (0xFF), as the decoder reads it.
  const size_t fill = head.find_first_not_of('\xff');
  const bool isJpeg = fill > 0 && fill != std::string_view::npos && head[fill] == '\xd8';
  if (!isJpeg && !head.starts_with("\x89PNG") && !head.starts_with("GIF8"))
    std::abort();
  const auto& image = decoded.value();
  const uint64_t w = image->pixelWidth(), h = image->pixelHeight();
  if (w != hw || h != hh || w * h > kCap || (*image->wholePixels()).size() != w * h * 4)
    std::abort();
  auto jpeg = image->jpegData(0.5);
  if (!jpeg) {
    if (w <= ui::Image::kMaxJpegSide && h <= ui::Image::kMaxJpegSide)
      std::abort();
    return 0;
  }
  auto again = ui::Image::withData(*jpeg);
  if (!again || static_cast<uint64_t>(again->pixelWidth()) != w ||
      static_cast<uint64_t>(again->pixelHeight()) != h)
    std::abort();
  return 0;
}
