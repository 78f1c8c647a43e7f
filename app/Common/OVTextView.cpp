/*
 * Shows a placeholder label inside a text view for as long as the text is empty. Typing reaches
 * textDidChange through the change notification, while setText and setAttributedText call it
 * directly, since UIKit does not post that notification for changes made in code. Changes to the
 * placeholder or the font ask for a new layout, where the label's height is measured again.
 */
#include "app/Common/OVTextView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextMeasurer.h"

OVTextView::OVTextView() {
  build();
}

OVTextView::OVTextView(const ui::Rect& frame) : ui::TextView(frame) {
  build();
}

OVTextView::~OVTextView() {
  ns::NotificationCenter::defaultCenter().removeObserver(this);
}

void OVTextView::build() {
  setBackgroundColor(ui::Color::clearColor());
  auto label = std::make_shared<ui::Label>();
  label->setBackgroundColor(ui::Color::clearColor());
  label->setNumberOfLines(0);
  label->setTextColor(myPlaceholderColor_);
  addSubview(label);
  // Held weakly, as the view hierarchy owns the label; that is why its users check for null.
  placeholderLabel_ = label;
  // Comes after the label exists, because setFont also passes the font on to it.
  setFont(ui::Font::systemFontOfSize(15));
  // Only this view's own changes.
  const ns::Object* self = this;
  ns::NotificationCenter::defaultCenter().addObserver(
      ui::kTextViewTextDidChangeNotification,
      [this, self](const ns::Notification& n) {
        if (n.object.objectValue().get() == self)
          textDidChange();
      },
      this);
}

void OVTextView::setMyPlaceholder(const std::string& placeholder) {
  myPlaceholder_ = placeholder;
  if (auto label = placeholderLabel())
    label->setText(placeholder);
  setNeedsLayout();
}

void OVTextView::setMyPlaceholderColor(const ui::Color& color) {
  myPlaceholderColor_ = color;
  if (auto label = placeholderLabel())
    label->setTextColor(color);
}

void OVTextView::setText(const std::string& text) {
  ui::TextView::setText(text);
  textDidChange();
}

void OVTextView::setAttributedText(const std::optional<ui::AttributedString>& text) {
  ui::TextView::setAttributedText(text);
  textDidChange();
}

void OVTextView::setFont(const ui::Font& font) {
  ui::TextView::setFont(font);
  if (auto label = placeholderLabel())
    label->setFont(font);
  setNeedsLayout();
}

void OVTextView::textDidChange() {
  if (auto label = placeholderLabel())
    label->setHidden(!text().empty());
}

void OVTextView::layoutSubviews() {
  ui::TextView::layoutSubviews();
  auto label = placeholderLabel();
  if (!label)
    return;
  // The height of 30 is provisional. In a view 300 wide the label becomes 280 wide, and its height
  // is then measured for text wrapped at that width.
  label->setFrame(ui::Rect(10, 10, frame().width() - 20, 30));
  ui::Rect f = label->frame();
  f.size.height = ui::TextMeasurer::boundingSize(label->text(), label->font(), f.width()).height;
  label->setFrame(f);
}
