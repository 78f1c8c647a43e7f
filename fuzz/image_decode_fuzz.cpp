// fuzz-links: ov_uikit
// The image decoder on arbitrary bytes: it must never crash, decode nothing
// but JPEG (its start marker after any number of 0xFF fill bytes), PNG and
// GIF, refuse every picture over the pixel cap, and a picture it accepts must
// encode to JPEG and decode back at the same size.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/uikit/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A small cap keeps every run fast; the check is the same at any cap.
  constexpr uint64_t kCap = 1 << 22;
  ui::Image::setMaxDecodedPixels(kCap);
  auto decoded = ui::Image::decode(std::string(reinterpret_cast<const char*>(data), size));
  if (!decoded.ok())
    return 0;
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  // A JPEG's start marker may follow fill bytes (0xFF), as the decoder reads it.
  const size_t fill = head.find_first_not_of('\xff');
  const bool isJpeg = fill > 0 && fill != std::string_view::npos && head[fill] == '\xd8';
  if (!isJpeg && !head.starts_with("\x89PNG") && !head.starts_with("GIF8"))
    std::abort();
  const auto& image = decoded.value();
  const uint64_t w = image->pixelWidth(), h = image->pixelHeight();
  if (w == 0 || h == 0 || w * h > kCap || image->pixels().size() != w * h * 4)
    std::abort();
  auto jpeg = image->jpegData(0.5);
  if (!jpeg) {
    if (w <= 65535 && h <= 65535)
      std::abort();
    return 0;
  }
  auto again = ui::Image::withData(*jpeg);
  if (!again || static_cast<uint64_t>(again->pixelWidth()) != w ||
      static_cast<uint64_t>(again->pixelHeight()) != h)
    std::abort();
  return 0;
}
