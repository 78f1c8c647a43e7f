/*
 * Keeps a multi-line text, its optional styled form and the scrollable content size in step.
 * Typing, deleting and styled replacement all end in replace, which checks the range, asks the
 * delegate, updates both forms of the text and the caret, and then notifies. Changes to text, font
 * or frame go through updateContentSize, which takes its height from sizeThatFits. Editing and
 * responder changes call shared_from_this, so the view must be owned by a shared_ptr.
 */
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
  // Plain text drops the old styling; otherwise attributed_ would still describe the previous
  // string.
  attributed_.reset();
  updateContentSize();
}

void TextView::setAttributedText(const std::optional<AttributedString>& a) {
  attributed_ = a;
  // text_ mirrors the styled string, and nullopt empties both.
  text_ = a ? a->string() : std::string();
  updateContentSize();
}

void TextView::setFont(const Font& f) {
  font_ = f;
  updateContentSize();
}

void TextView::setDelegate(std::weak_ptr<TextViewDelegate> d) {
  delegate_ = d;
  // The same object also receives the scroll callbacks, so both registrations have to change
  // together.
  setScrollDelegate(std::weak_ptr<ScrollViewDelegate>(d));
}

bool TextView::becomeFirstResponder() {
  if (isFirstResponder())
    return true;
  if (!canBecomeFirstResponder() || !inWindowOrDeferred())
    return false;
  FirstResponderChange change;  // the keyboard rises after didBeginEditing
  // Keeps the view alive if a delegate callback releases it.
  auto keep = shared_from_this();
  auto d = delegate_.lock();
  if (d && !d->textViewShouldBeginEditing(*this))
    return false;
  if (!Responder::becomeFirstResponder())
    return false;
  // Fetched again, since the delegate may have changed while the view became first responder.
  if ((d = delegate_.lock()))
    d->textViewDidBeginEditing(*this);
  return true;
}

bool TextView::resignFirstResponder() {
  // Cancels a claim that has not taken effect yet, even if the view is not editing.
  if (pendingFirstResponder() == this)
    setPendingFirstResponder(nullptr);
  if (!isFirstResponder())
    return true;
  FirstResponderChange change;  // the keyboard goes down after didEndEditing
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
  return replace(range, replacement, nullptr);
}

bool TextView::replaceCharacters(Range range, const AttributedString& replacement) {
  return replace(range, replacement.string(), &replacement);
}

bool TextView::replace(Range range, const std::string& plain, const AttributedString* styled) {
  if (!editable)
    return false;
  auto keep = shared_from_this();
  // Rejects an impossible range before the delegate hears of it.
  if (!TextEditing::replace(text_, range, plain))
    return false;
  if (auto d = delegate_.lock()) {
    if (!d->textViewShouldChangeTextInRange(*this, range, plain))
      return false;
  }
  // Computed anew because the delegate may have set other text while being asked; the range may no
  // longer fit it.
  auto applied = TextEditing::replace(text_, range, plain);
  if (!applied)
    return false;
  if (styled || attributed_) {
    // Built from text_ while it still holds the old string, because range refers to that one. A
    // plain view becomes attributed here once styled text is put in.
    AttributedString result = attributed_ ? *attributed_ : AttributedString(text_);
    if (styled) {
      result.replaceCharactersInRange(range, *styled);
    } else {
      // Typed text continues the style of the character before it.
      TextAttributes typing;
      // At location 0 there is no character before, so the first one lends its style; an empty
      // text leaves the attributes at their defaults.
      if (result.length() > 0)
        typing = result.attributesAt(range.location > 0 ? range.location - 1 : 0);
      typing.attachment.reset();
      typing.link.reset();
      result.replaceCharactersInRange(range, AttributedString(plain, typing));
    }
    attributed_ = std::move(result);
  }
  text_ = *applied;
  // Counts UTF-16 units: replacing {2, 1} with one emoji puts the caret at 4. Text, caret and
  // content size are all final before the delegate is told.
  selectedRange = {range.location + TextMeasurer::utf16Length(plain), 0};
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
  // A width of 320 with the default insets leaves 310 for text.
  double inner = size.width - 2 * kLinePadding - textContainerInset.left - textContainerInset.right;
  // Empty text is measured as one space, so the view keeps the height of a line: 14 + 16 = 30 with
  // the default font and insets. An inner width of 0 means no wrapping.
  Size t = TextMeasurer::boundingSize(text_.empty() ? std::string(" ") : text_, font_,
                                      inner > 0 ? inner : 0);
  return {size.width, t.height + textContainerInset.top + textContainerInset.bottom};
}

void TextView::updateContentSize() {
  // Height 0 is a filler, since sizeThatFits reads only the width.
  Size s = sizeThatFits({frame().width(), 0});
  ScrollView::setContentSize({frame().width(), s.height});
}

void TextView::setFrame(const Rect& f) {
  ScrollView::setFrame(f);
  // A new width can wrap the text differently, so the height is measured again after the frame is
  // set.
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
