#pragma once
// The overlay over the sentence list while a unit's audio downloads: a
// progress bar with the percentage and a caption, centred vertically.

#include <memory>

#include "platform/uikit/View.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class DownLoadView : public ui::View {
 public:
  static constexpr double kMinFill = 58;  // the fill's width at 0
  static constexpr const char* kCaption = "正在下载音频～";

  explicit DownLoadView(const ui::Rect& frame);

  double cfProgressValue() const { return cfProgressValue_; }
  // Stores v (at most 1), widens the fill and shows v as a whole percentage.
  void setCfProgressValue(double v);

  std::shared_ptr<ui::ImageView> imageViewBg;
  std::shared_ptr<ui::ImageView> imageViewUp;
  std::shared_ptr<ui::Label> labelProgressValue;
  std::shared_ptr<ui::Label> labelProgressText;

 private:
  double cfProgressValue_ = 0;
};
