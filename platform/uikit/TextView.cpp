#include "platform/uikit/TextView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/TextEditing.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/internal/Quote.h"

namespace ui {

TextView::TextView() = default;

TextView::TextView(const Rect& frame) : ScrollView(frame) {}

void TextView::setText(const std::string& t) {
  text_ = t;
  attributed_.reset();
  updateContentSize();
}

void TextView::setAttributedText(const std::optional<AttributedString>& a) {
  attributed_ = a;
  text_ = a ? a->string() : std::string();
  updateContentSize();
}

void TextView::setFont(const Font& f) {
  font_ = f;
  updateContentSize();
}

void TextView::setDelegate(std::weak_ptr<TextViewDelegate> d) {
  delegate_ = d;
  setScrollDelegate(std::weak_ptr<ScrollViewDelegate>(d));
}

bool TextView::becomeFirstResponder() {
  if (isFirstResponder())
    return true;
  if (!canBecomeFirstResponder())
    return false;
  auto keep = shared_from_this();
  auto d = delegate_.lock();
  if (d && !d->textViewShouldBeginEditing(*this))
    return false;
  if (!Responder::becomeFirstResponder())
    return false;
  if ((d = delegate_.lock()))
    d->textViewDidBeginEditing(*this);
  return true;
}

bool TextView::resignFirstResponder() {
  if (!isFirstResponder())
    return true;
  auto keep = shared_from_this();
  auto d = delegate_.lock();
  if (d && !d->textViewShouldEndEditing(*this))
    return false;
  if (!Responder::resignFirstResponder())
    return false;
  if ((d = delegate_.lock()))
    d->textViewDidEndEditing(*this);
  return true;
}

bool TextView::replaceCharacters(Range range, const std::string& replacement) {
  if (!editable)
    return false;
  auto keep = shared_from_this();
  if (!TextEditing::replace(text_, range, replacement))
    return false;
  if (auto d = delegate_.lock()) {
    if (!d->textViewShouldChangeTextInRange(*this, range, replacement))
      return false;
  }
  auto applied = TextEditing::replace(text_, range, replacement);
  if (!applied)
    return false;
  text_ = *applied;
  attributed_.reset();
  selectedRange = {range.location + TextMeasurer::utf16Length(replacement), 0};
  updateContentSize();
  if (auto d = delegate_.lock())
    d->textViewDidChange(*this);
  ns::NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification,
                                               ns::Value(shared_from_this()));
  return true;
}

bool TextView::insertText(const std::string& text) {
  return replaceCharacters({TextMeasurer::utf16Length(text_), 0}, text);
}

bool TextView::deleteBackward() {
  if (text_.empty())
    return false;
  return replaceCharacters(TextEditing::lastCharacter(text_), "");
}

Size TextView::sizeThatFits(Size size) const {
  double inner = size.width - 2 * kLinePadding - textContainerInset.left - textContainerInset.right;
  Size t = TextMeasurer::boundingSize(text_.empty() ? std::string(" ") : text_, font_,
                                      inner > 0 ? inner : 0);
  return {size.width, t.height + textContainerInset.top + textContainerInset.bottom};
}

void TextView::updateContentSize() {
  Size s = sizeThatFits({frame().width(), 0});
  ScrollView::setContentSize({frame().width(), s.height});
}

void TextView::setFrame(const Rect& f) {
  ScrollView::setFrame(f);
  updateContentSize();
}

std::string TextView::describeDetails() const {
  std::string s = " text=" + internal::quote(text_);
  if (isFirstResponder())
    s += " editing";
  if (!editable)
    s += " readonly";
  return s;
}

}  // namespace ui
