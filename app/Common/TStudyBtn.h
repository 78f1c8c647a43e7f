#pragma once
// The button class of the larger retry buttons. initFrame adds a bean badge
// (an icon and a count label); the error view's buttons carry none.

#include <cstdint>
#include <memory>

#include "platform/uikit/Button.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class TStudyBtn : public ui::Button {
 public:
  TStudyBtn() = default;
  explicit TStudyBtn(const ui::Rect& frame) : ui::Button(frame) {}
  // A button with the badge: icon at (5, 5, 14, 15) and a label from the
  // icon's right edge to 2 points before the button's right edge.
  static std::shared_ptr<TStudyBtn> initFrame(const ui::Rect& frame);

  int64_t type = 0;
  std::shared_ptr<ui::ImageView> intImageView;
  std::shared_ptr<ui::Label> intLabel;
};
