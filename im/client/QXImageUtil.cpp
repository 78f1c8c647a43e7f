/*
 * Turns an image into a scaled JPEG file. The geometry is worked out from plain sizes first, then
 * the image is drawn into a pixel canvas of that geometry, and last the drawing is encoded and
 * written. A step that fails hands up an empty optional, a null image or false, and the later
 * steps do not run.
 */
#include "im/client/QXImageUtil.h"

#include <cmath>

#include "platform/foundation/FileManager.h"
#include "platform/uikit/Image.h"

std::optional<QXImageUtil::ResizeGeometry> QXImageUtil::resizeGeometry(ui::Size image,
                                                                       ui::Size target,
                                                                       bool preserveAspectRatio,
                                                                       bool trimToFit) {
  const double iw = image.width, ih = image.height, w = target.width, h = target.height;
  // Written as a negated "all at least 1" so that a NaN side, which fails every comparison, is
  // refused too. It also keeps the divisions below away from zero.
  if (!(iw >= 1 && ih >= 1 && w >= 1 && h >= 1))
    return std::nullopt;
  const double imageRatio = iw / ih, targetRatio = w / h;
  ui::Rect canvas(0, 0, w, h), drawing(0, 0, w, h);
  if (preserveAspectRatio && trimToFit) {
    // A 400 x 200 image (ratio 2) for a 100 x 100 target (ratio 1) keeps the height and becomes
    // 200 wide. It starts at x = (100 - 200) / 2 = -50, so 50 are cut on either side.
    if (targetRatio < imageRatio)
      drawing = ui::Rect((w - h * imageRatio) / 2, 0, h * imageRatio, h);
    else
      drawing = ui::Rect(0, (h - w / imageRatio) / 2, w, w / imageRatio);
  } else if (preserveAspectRatio) {
    // The same 400 x 200 image without trimming gets a canvas of 100 x 50, which it fills.
    if (targetRatio < imageRatio)
      canvas = ui::Rect(0, 0, w, w / imageRatio);
    else
      canvas = ui::Rect(0, 0, h * imageRatio, h);
    drawing = canvas;
  }
  return ResizeGeometry{canvas.integral().size, drawing.integral()};
}

std::shared_ptr<ui::Image> QXImageUtil::resizeImage(const std::shared_ptr<ui::Image>& image,
                                                    ui::Size size,
                                                    bool preserveAspectRatio,
                                                    bool trimToFit) {
  if (!image)
    return nullptr;
  auto geometry = resizeGeometry(image->size(), size, preserveAspectRatio, trimToFit);
  if (!geometry)
    return nullptr;
  return image->drawnInPixelCanvas(static_cast<int>(geometry->canvas.width),
                                   static_cast<int>(geometry->canvas.height), geometry->drawing);
}

bool QXImageUtil::compressImage(const std::shared_ptr<ui::Image>& image,
                                const std::string& jpegPath,
                                double compressRatio,
                                ui::Size* newSize) {
  if (!image || jpegPath.empty() || !(compressRatio > 0 && compressRatio < 1))
    return false;
  double ratio = compressRatio;
  const double pixels = image->size().width * image->size().height;
  const float squared = static_cast<float>(ratio) * static_cast<float>(ratio);
  // Pixels shrink with the square of the ratio, hence the square here and the root below. 8000 x
  // 6000 at 0.6 would keep 17,280,000 pixels, above the cap, so the ratio drops to sqrt(14,745,600
  // / 48,000,000), about 0.554. The lowered ratio then serves as the JPEG quality as well.
  if (squared * pixels > kMaxCompressedPixels)
    ratio = std::sqrt(static_cast<float>(kMaxCompressedPixels / pixels));
  auto resized =
      resizeImage(image, {ratio * image->size().width, ratio * image->size().height}, true, true);
  if (!resized)
    return false;
  if (newSize)
    *newSize = resized->size();
  auto jpeg = resized->jpegData(ratio);
  return jpeg && ns::FileManager::writeAtomically(jpegPath, *jpeg, 0600);
}
