#pragma once
// Toast, loading and completion messages over a view (the key window when no
// view is given), on the platform's progress HUD. Main thread.

#include <memory>
#include <string>

namespace ui {
class View;
class ProgressHUD;
}  // namespace ui

class OVHUD {
 public:
  static constexpr double kToastSeconds = 2.0;
  static constexpr double kCompleteSeconds = 1.5;

  // Clears the view's HUDs at once, then a text-only HUD (margin 10) that
  // removes itself when hidden after 2.0 s.
  static std::shared_ptr<ui::ProgressHUD> showToastMessage(
      const std::string& text,
      std::shared_ptr<ui::View> view = nullptr);
  static void hiddenHUD(std::shared_ptr<ui::View> view, bool animated);
  // A spinner, labelled when the text is not empty; stays until hidden.
  static std::shared_ptr<ui::ProgressHUD> showLoadingWithMsg(
      const std::string& text,
      std::shared_ptr<ui::View> view = nullptr);
  static void disMissHUD();
  static void disMissHUDtoView(std::shared_ptr<ui::View> view);
  // The check mark with the text, hidden (not removed) after 1.5 s.
  static std::shared_ptr<ui::ProgressHUD> showCompleteWithMsg(
      const std::string& text,
      std::shared_ptr<ui::View> view = nullptr);
};
