#pragma once
// The app's standard filled action button: white title on 5a70d6 (455cc4
// while highlighted), grey while disabled.

#include <memory>
#include <string>

#include "platform/uikit/Button.h"

class BaseButton : public ui::Button {
 public:
  static constexpr const char* kNormalColor = "5a70d6";
  static constexpr const char* kHighlightedColor = "455cc4";

  // `target` identifies the action registration (as Control::addTarget).
  BaseButton(const ui::Rect& frame, const std::string& text, const void* target, Action action);

  void setEnabled(bool enabled) override;

 private:
  void setBackgrounds(const ui::Color& normal, const ui::Color& highlighted);
};
