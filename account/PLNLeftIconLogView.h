#pragma once
// The input row of the phone-and-code screens: a left icon, a text field and
// a one-point rule along the bottom edge. The row clips to its bounds and
// lays its parts out again whenever its frame changes.

#include <memory>
#include <string>

#include "platform/uikit/View.h"

namespace ui {
class Image;
class ImageView;
class TextField;
class TextFieldDelegate;
}  // namespace ui

class PLNLeftIconLogView : public ui::View {
 public:
  static constexpr const char* kLineColor = "e0e0e3";

  // A row with a zero frame showing `icon`; the creator sets the frame.
  static std::shared_ptr<PLNLeftIconLogView> leftIconLogViewWithIcon(
      std::shared_ptr<ui::Image> icon);
  // A password row: placeholder "请输入密码", secure entry, Return key Done
  // and `delegate` as the field's delegate.
  static std::shared_ptr<PLNLeftIconLogView> passwordRowWithIcon(
      std::shared_ptr<ui::Image> icon,
      const std::shared_ptr<ui::TextFieldDelegate>& delegate);

  explicit PLNLeftIconLogView(const ui::Rect& frame = {});

  std::shared_ptr<ui::ImageView> imageView;
  std::shared_ptr<ui::TextField> textField;
  std::shared_ptr<ui::View> bottomLine;

  // The text field's current text.
  std::string text() const;

  void setFrame(const ui::Rect& f) override;
  void adjustFrame();
};
