#pragma once
// A picture whose pixels tell where they are: red = x and green = y (both
// modulo 256), blue 7, opaque. Scaling, cutting and turning show in it.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/uikit/Image.h"

namespace ovtest {

inline std::shared_ptr<ui::Image> rampImage(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 7;
      p[3] = 255;
    }
  return ui::Image::withPixels(w, h, std::move(px));
}

}  // namespace ovtest
