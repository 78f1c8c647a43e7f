#pragma once
// A text view with a placeholder that shows while the view has no text.

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/TextView.h"

namespace ui {
class Label;
}

class OVTextView : public ui::TextView {
 public:
  OVTextView();
  explicit OVTextView(const ui::Rect& frame);
  ~OVTextView() override;

  const std::string& myPlaceholder() const { return myPlaceholder_; }
  void setMyPlaceholder(const std::string& placeholder);
  const ui::Color& myPlaceholderColor() const { return myPlaceholderColor_; }
  void setMyPlaceholderColor(const ui::Color& color);
  std::shared_ptr<ui::Label> placeholderLabel() const { return placeholderLabel_.lock(); }

  void setText(const std::string& text) override;
  void setAttributedText(const std::optional<ui::AttributedString>& text);
  void setFont(const ui::Font& font);
  // Hides the placeholder while there is text.
  void textDidChange();
  void layoutSubviews() override;

 private:
  void build();

  std::string myPlaceholder_;
  ui::Color myPlaceholderColor_ = ui::Color::lightGrayColor();
  std::weak_ptr<ui::Label> placeholderLabel_;
};
