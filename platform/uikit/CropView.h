#pragma once
// A crop editor: an image shown to fit the view, with a crop rectangle the
// user moves and resizes. The rectangle lives in the image's pixels and always
// lies inside the image, at least one pixel on each side; a new image selects
// all of it. Tests move and resize the rectangle as the user's fingers would.

#include <memory>

#include "platform/uikit/Image.h"
#include "platform/uikit/View.h"

namespace ui {

class CropView : public View {
 public:
  CropView();
  explicit CropView(const Rect& frame);

  std::shared_ptr<Image> image() const { return image_; }
  // Shows `image` with the whole of it selected.
  void setImage(std::shared_ptr<Image> image);

  Rect cropRect() const { return crop_; }
  // Sets the rectangle (pixels of the image), cut to the image.
  void setCropRect(const Rect& rect);
  // A drag inside the rectangle: it moves by (dx, dy) pixels and stops at the
  // image's edges, keeping its size.
  void moveCropRectBy(double dx, double dy);
  // A drag of the bottom-right corner: the size changes, the origin stays,
  // and the rectangle still ends inside the image.
  void resizeCropRectTo(Size size);

  // The pixels inside the rectangle (scale 1); null without an image.
  std::shared_ptr<Image> croppedImage() const;
  // Where the image is shown: fitted into the bounds, centred.
  Rect imageFrame() const;

  std::string describeDetails() const override;

 private:
  Rect fitted(Rect r) const;

  std::shared_ptr<Image> image_;
  Rect crop_;
};

}  // namespace ui
