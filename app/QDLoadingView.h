#pragma once
// A four-frame loading animation over an optional stretched background, laid
// over a screen's content while its first request runs. It starts hidden; the
// background takes touches even when transparent, so the content under a
// shown loading view cannot be touched.

#include <memory>
#include <vector>

#include "platform/uikit/View.h"

namespace ui {
class Image;
class ImageView;
}  // namespace ui

class QDLoadingView : public ui::View {
 public:
  static constexpr double kLoadingWidth = 159;
  static constexpr double kLoadingHeight = 120;

  explicit QDLoadingView(const ui::Rect& frame);

  std::shared_ptr<ui::ImageView> imageViewBg;
  std::shared_ptr<ui::ImageView> imageViewLoading;

  bool bLoadingBg() const { return bLoadingBg_; }
  // Shows the background (alpha 1) or makes it transparent (alpha 0).
  void setBLoadingBg(bool show);
  // Starts the frames from the first and shows the view.
  void showLoading();
  // Stops the frames and hides the view.
  void hideLoading();

 private:
  bool bLoadingBg_ = false;
};

// The frames "loading0001.png" to "loading0004.png" shared by the loading views.
std::vector<std::shared_ptr<ui::Image>> loadingAnimationFrames();
