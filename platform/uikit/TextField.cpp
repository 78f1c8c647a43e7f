/*
 * Runs the editing session of a one-line field and applies keyboard edits to its text. Inserting
 * and deleting work out a UTF-16 range and hand it to replaceCharacters, which checks the range,
 * asks the delegate and reports the change through textChanged. Beginning and ending ask the
 * delegate first, change the responder state next and announce the result last. These paths call
 * shared_from_this, so the field must be owned by a shared_ptr.
 */
#include "platform/uikit/TextField.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/TextEditing.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/internal/Quote.h"

namespace ui {

TextField::TextField() = default;

TextField::TextField(const Rect& frame) : Control(frame) {}

void TextField::setAttributedPlaceholder(const std::optional<AttributedString>& a) {
  attributedPlaceholder_ = a;
  placeholder_ = a ? a->string() : std::string();
}

bool TextField::canBecomeFirstResponder() const {
  return isEnabled() && isUserInteractionEnabled();
}

bool TextField::becomeFirstResponder() {
  if (isFirstResponder())
    return true;
  if (!canBecomeFirstResponder() || !inWindowOrDeferred())
    return false;
  FirstResponderChange change;  // the keyboard rises after didBeginEditing
  // Holds the field through the callbacks below, which may drop the last other reference to it.
  auto keep = shared_from_this();
  auto d = delegate_.lock();
  if (d && !d->textFieldShouldBeginEditing(*this))
    return false;
  if (!Responder::becomeFirstResponder())
    return false;
  // Clears directly, without textChanged, so observers get no EditingChanged for it; the text is
  // already empty when EditingDidBegin goes out.
  if (clearsOnBeginEditing)
    text_.clear();
  sendActionsForControlEvents(kControlEventEditingDidBegin);
  // Locked again because the delegate may have been replaced or destroyed during the calls above.
  if ((d = delegate_.lock()))
    d->textFieldDidBeginEditing(*this);
  return true;
}

bool TextField::resignFirstResponder() {
  // A pending claim is dropped even when the field is not first responder yet, before the early
  // return below.
  if (pendingFirstResponder() == this)
    setPendingFirstResponder(nullptr);
  if (!isFirstResponder())
    return true;
  FirstResponderChange change;  // the keyboard goes down after didEndEditing
  auto keep = shared_from_this();
  auto d = delegate_.lock();
  if (d && !d->textFieldShouldEndEditing(*this))
    return false;
  if (!Responder::resignFirstResponder())
    return false;
  if ((d = delegate_.lock()))
    d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(kControlEventEditingDidEnd);
  return true;
}

void TextField::textChanged() {
  sendActionsForControlEvents(kControlEventEditingChanged);
  ns::NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification,
                                               ns::Value(shared_from_this()));
}

bool TextField::replaceCharacters(Range range, const std::string& replacement) {
  if (!isEnabled())
    return false;
  auto keep = shared_from_this();
  // This first result only proves that the range is valid, so the delegate is not asked about an
  // edit that cannot be made.
  auto next = TextEditing::replace(text_, range, replacement);
  if (!next)
    return false;
  if (auto d = delegate_.lock()) {
    if (!d->textFieldShouldChangeCharactersInRange(*this, range, replacement))
      return false;
  }
  // The delegate may have changed the text itself; apply to what is there now.
  auto applied = TextEditing::replace(text_, range, replacement);
  if (!applied)
    return false;
  text_ = std::move(*applied);
  textChanged();
  return true;
}

bool TextField::insertText(const std::string& text) {
  // An empty range at the end is a pure insertion: for "ab" it is {2, 0}.
  return replaceCharacters({TextMeasurer::utf16Length(text_), 0}, text);
}

bool TextField::deleteBackward() {
  if (text_.empty())
    return false;
  return replaceCharacters(TextEditing::lastCharacter(text_), "");
}

bool TextField::tapClearButton() {
  if (clearButtonMode == ViewMode::Never || text_.empty())
    return false;
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) {
    if (!d->textFieldShouldClear(*this))
      return false;
  }
  text_.clear();
  textChanged();
  return true;
}

// Returns the delegate's answer, or true without a delegate. The text and the responder state are
// not touched here.
bool TextField::pressReturn() {
  auto keep = shared_from_this();
  bool ok = true;
  if (auto d = delegate_.lock())
    ok = d->textFieldShouldReturn(*this);
  if (ok)
    sendActionsForControlEvents(kControlEventEditingDidEndOnExit);
  return ok;
}

Rect TextField::textRectForBounds(const Rect& bounds) const {
  return bounds;
}
// Follows textRectForBounds, as the editing rectangle does, so a subclass that overrides that one
// moves all three.
Rect TextField::placeholderRectForBounds(const Rect& bounds) const {
  return textRectForBounds(bounds);
}
Rect TextField::editingRectForBounds(const Rect& bounds) const {
  return textRectForBounds(bounds);
}

std::string TextField::describeDetails() const {
  std::string s;
  if (!text_.empty()) {
    // A secure text shows one "*" per character.
    if (secureTextEntry)
      s += " text=" + internal::quote(std::string(TextMeasurer::decode(text_).size(), '*'));
    else
      s.append(" text=").append(internal::quote(text_));  // no copy of a long text
  } else if (!placeholder_.empty()) {
    s += " placeholder=" + internal::quote(placeholder_);
  }
  if (isFirstResponder())
    s += " editing";
  s += Control::describeDetails();
  return s;
}

}  // namespace ui
