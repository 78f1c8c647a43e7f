#pragma once
// Image preparation before sending: resizing into a bitmap of scale 1 and
// JPEG compression with a pixel cap.

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/Geometry.h"

namespace ui {
class Image;
}

class QXImageUtil {
 public:
  // Compression never writes more pixels than this (3840 x 3840).
  static constexpr double kMaxCompressedPixels = 14'745'600;

  // The canvas of a resize and the rectangle the image is drawn into, both
  // made integral (rounded outward).
  struct ResizeGeometry {
    ui::Size canvas;
    ui::Rect drawing;
  };
  // Without preserving the ratio the image fills the target. Preserving and
  // trimming, the canvas is the target and the image covers it, centred, the
  // overflow cut; preserving without trimming, the canvas is the image's
  // ratio inside the target. None when a side of the image or the target
  // is below 1.
  static std::optional<ResizeGeometry> resizeGeometry(ui::Size image,
                                                      ui::Size target,
                                                      bool preserveAspectRatio,
                                                      bool trimToFit);
  // A new image of scale 1 drawn as above; none when a side is below 1.
  static std::shared_ptr<ui::Image> resizeImage(const std::shared_ptr<ui::Image>& image,
                                                ui::Size size,
                                                bool preserveAspectRatio,
                                                bool trimToFit);
  // Scales the image by the ratio (lowered so that at most
  // kMaxCompressedPixels remain), covering and trimming, and writes it as a
  // JPEG of that quality to a new file at the path. False, writing nothing,
  // for no image, an empty path or a ratio not strictly between 0 and 1.
  // The written image's size goes to `newSize` when given.
  static bool compressImage(const std::shared_ptr<ui::Image>& image,
                            const std::string& jpegPath,
                            double compressRatio,
                            ui::Size* newSize = nullptr);
};
