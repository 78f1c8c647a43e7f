#pragma once
// A spinning activity indicator: a style that gives its size and colour,
// started and stopped, and hidden while stopped unless told otherwise.

#include <optional>
#include <string>

#include "platform/uikit/View.h"

namespace ui {

class ActivityIndicatorView : public View {
 public:
  enum class Style { WhiteLarge = 0, White = 1, Gray = 2 };

  // Sized by the style: 37 x 37 for the large one, 20 x 20 otherwise.
  explicit ActivityIndicatorView(Style style = Style::White);

  Style activityIndicatorViewStyle() const { return style_; }
  std::optional<Color> color() const { return color_; }
  void setColor(const std::optional<Color>& c) { color_ = c; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool h);

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }

  std::string describeDetails() const override;

 private:
  Style style_;
  std::optional<Color> color_;
  bool hidesWhenStopped_ = true;
  bool animating_ = false;
};

}  // namespace ui
