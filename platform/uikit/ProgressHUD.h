#pragma once
// A progress HUD laid over one view: a mode (spinner, progress, custom view,
// text only), label and detail texts, margins and offsets. show/hide are
// recorded in HudLog; hide(animated, afterDelay) waits on the clock.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/Font.h"
#include "platform/uikit/View.h"

namespace ui {

class ProgressHUD : public View {
 public:
  enum class Mode {
    Indeterminate,
    Determinate,
    DeterminateHorizontalBar,
    AnnularDeterminate,
    CustomView,
    Text
  };

  // A HUD the size of `host` (not yet added to it).
  explicit ProgressHUD(const std::shared_ptr<View>& host);

  // Adds a new HUD to `view` and shows it.
  static std::shared_ptr<ProgressHUD> showHUDAddedTo(const std::shared_ptr<View>& view,
                                                     bool animated);
  // Hides (and removes) the newest HUD of the view; false when it has none.
  static bool hideHUDForView(const std::shared_ptr<View>& view, bool animated);
  // Hides (and removes) every HUD of the view; returns how many.
  static int64_t hideAllHUDsForView(const std::shared_ptr<View>& view, bool animated);
  static std::shared_ptr<ProgressHUD> HUDForView(const std::shared_ptr<View>& view);
  static std::vector<std::shared_ptr<ProgressHUD>> allHUDsForView(
      const std::shared_ptr<View>& view);

  Mode mode = Mode::Indeterminate;
  std::string labelText;
  std::string detailsLabelText;
  Font labelFont = Font::boldSystemFontOfSize(16);
  Font detailsLabelFont = Font::boldSystemFontOfSize(12);
  std::optional<Color> labelColor;
  std::optional<Color> color;
  std::shared_ptr<View> customView;
  double margin = 20;
  double opacity = 0.8;
  double xOffset = 0;
  double yOffset = 0;
  Size minSize;
  bool square = false;
  bool dimBackground = false;
  double progress = 0;
  bool removeFromSuperViewOnHide = false;
  double graceTime = 0;
  double minShowTime = 0;
  std::function<void()> completionBlock;

  void show(bool animated);
  void hide(bool animated);
  void hide(bool animated, double afterDelay);
  bool isShowing() const { return showing_; }

  static const char* modeName(Mode m);
  std::string describeDetails() const override;

 private:
  bool showing_ = false;
  uint64_t generation_ = 0;
};

}  // namespace ui
