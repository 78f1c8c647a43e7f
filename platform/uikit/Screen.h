#pragma once
// The main screen: bounds in points (375 x 667 by default), scale and the
// current mode's pixel size; the device idiom. All settable by tests.

#include "platform/uikit/Geometry.h"

namespace ui {

class Screen {
 public:
  enum class Idiom { Phone, Pad };

  static Screen& main();

  Rect bounds() const { return bounds_; }
  void setBounds(const Rect& b) { bounds_ = b; }
  // Shorthand: bounds of w x h points, mode size = points x scale.
  void setSize(double w, double h);
  double scale() const { return scale_; }
  void setScale(double s) { scale_ = s; }
  // Pixel size of the current display mode (640 x 960 on the small phones).
  Size modeSize() const { return modeSize_; }
  void setModeSize(Size s) { modeSize_ = s; }
  // Whether the current mode is w x h pixels (640 x 960 names the small phones).
  bool modeIs(double w, double h) const { return modeSize_.width == w && modeSize_.height == h; }
  Idiom idiom() const { return idiom_; }
  void setIdiom(Idiom i) { idiom_ = i; }
  bool isPad() const { return idiom_ == Idiom::Pad; }

  // Back to 375 x 667 points, scale 2, mode 750 x 1334, phone.
  void reset();

 private:
  Screen() { reset(); }
  Rect bounds_;
  double scale_ = 2;
  Size modeSize_;
  Idiom idiom_ = Idiom::Phone;
};

}  // namespace ui
