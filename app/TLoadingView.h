#pragma once
// The shared full-screen loading overlay: the four loading frames (tag 3333)
// and an optional message label (tag 3334). Touches pass through it.

#include <memory>
#include <string>

#include "platform/uikit/View.h"

class TLoadingView : public ui::View {
 public:
  static constexpr int64_t kAnimationTag = 3333;
  static constexpr int64_t kMessageTag = 3334;

  // The shared overlay, reset to the main screen's bounds with its animation
  // restarted and user interaction off.
  static std::shared_ptr<TLoadingView> sharedView();

  explicit TLoadingView(const ui::Rect& frame);

  // Restarts (or builds) the animation; a non-empty message goes into the
  // message label.
  void showLoadingWithMsg(const std::string& message);
  // Does nothing: GlobalUtils::dismiss removes the overlay.
  void dismissLoading() {}
};
