/*
 * Keeps titles, colours and images in maps keyed by control state and shows the values for the
 * current state through a label and an image view. Each setter stores or erases one entry and then
 * calls stateChanged, which refreshes both subviews and places them. Size measurement and the
 * description use the same lookups, so they follow the current state too.
 */
#include "platform/uikit/Button.h"

#include <algorithm>

#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/internal/Quote.h"

namespace ui {

Button::Button() {
  setup();
}

Button::Button(const Rect& frame) : Control(frame) {
  setup();
}

Button::Button(Type type) : type_(type) {
  setup();
}

void Button::setup() {
  titleLabel_ = std::make_shared<Label>();
  // type_ is already set when a constructor calls setup, so the type passed in decides the font
  // size and the colour below.
  titleLabel_->setFont(Font::systemFontOfSize(type_ == Type::Custom ? 18 : 15));
  titleLabel_->setInternal(true);
  imageView_ = std::make_shared<ImageView>();
  imageView_->setInternal(true);
  if (type_ != Type::Custom)
    titleColors_[kControlStateNormal] = Color::systemBlueColor();
  else
    titleColors_[kControlStateNormal] = Color::whiteColor();
  // The subviews are attached in stateChanged once the button is owned.
  stateChanged();
}

template <class T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& m, unsigned state) {
  auto it = m.find(state);
  if (it != m.end())
    return it->second;
  // Skipped for plain selected, whose exact search has just failed. A state without the selected
  // bit, such as highlighted alone, goes straight to normal.
  if ((state & kControlStateSelected) && state != kControlStateSelected) {
    it = m.find(kControlStateSelected);
    if (it != m.end())
      return it->second;
  }
  it = m.find(kControlStateNormal);
  if (it != m.end())
    return it->second;
  return std::nullopt;
}

void Button::setTitle(const std::optional<std::string>& title, unsigned state) {
  // An empty string is a stored value and hides the normal title; only nullopt restores the
  // fallback.
  if (title)
    titles_[state] = *title;
  else
    titles_.erase(state);
  stateChanged();
}

std::optional<std::string> Button::titleForState(unsigned state) const {
  return lookup(titles_, state);
}

void Button::setTitleColor(const std::optional<Color>& color, unsigned state) {
  if (color)
    titleColors_[state] = *color;
  else
    titleColors_.erase(state);
  stateChanged();
}

std::optional<Color> Button::titleColorForState(unsigned state) const {
  return lookup(titleColors_, state);
}

void Button::setImage(std::shared_ptr<Image> image, unsigned state) {
  if (image)
    images_[state] = std::move(image);
  else
    images_.erase(state);
  stateChanged();
}

std::shared_ptr<Image> Button::imageForState(unsigned state) const {
  return lookup(images_, state).value_or(nullptr);
}

void Button::setBackgroundImage(std::shared_ptr<Image> image, unsigned state) {
  if (image)
    backgrounds_[state] = std::move(image);
  else
    backgrounds_.erase(state);
  stateChanged();
}

std::shared_ptr<Image> Button::backgroundImageForState(unsigned state) const {
  return lookup(backgrounds_, state).value_or(nullptr);
}

void Button::stateChanged() {
  // Before setup there is nothing to refresh. setup creates both subviews before it calls this, so
  // the image view needs no check.
  if (!titleLabel_)
    return;
  titleLabel_->setText(currentTitle().value_or(""));
  // With no colour for the state or for normal, the label keeps its last one.
  if (auto c = currentTitleColor())
    titleLabel_->setTextColor(*c);
  imageView_->setImage(currentImage());
  // Keep the title label and image view as (internal) subviews laid out simply:
  // image at the left of the content, title after it.
  if (!titleLabel_->superviewPtr())
    addSubview(titleLabel_);
  if (!imageView_->superviewPtr())
    addSubview(imageView_);
  Size is = imageView_->image() ? imageView_->image()->size() : Size{0, 0};
  Size ts = titleLabel_->sizeThatFits({0, 0});
  // With a left content inset of 10, an image 20 wide and a left title inset of 5, the image
  // starts at 10 and the title at 35. The image's own inset moves only the image.
  double x = contentEdgeInsets.left;
  imageView_->setFrame(
      Rect(x + imageEdgeInsets.left, (frame().height() - is.height) / 2, is.width, is.height));
  titleLabel_->setFrame(Rect(x + is.width + titleEdgeInsets.left,
                             (frame().height() - ts.height) / 2, ts.width, ts.height));
}

// The proposed size is ignored, and title and image insets do not count. A 20x20 image, a 50x18
// title and content insets of 5 on each side give 80x30.
Size Button::sizeThatFits(Size) const {
  Size is = currentImage() ? currentImage()->size() : Size{0, 0};
  Size ts = TextMeasurer::sizeOfText(currentTitle().value_or(""), titleLabel_->font());
  return {is.width + ts.width + contentEdgeInsets.left + contentEdgeInsets.right,
          std::max(is.height, ts.height) + contentEdgeInsets.top + contentEdgeInsets.bottom};
}

std::string Button::describeDetails() const {
  std::string s;
  if (auto t = currentTitle(); t && !t->empty())
    s += " title=" + internal::quote(*t);
  if (auto i = currentImage())
    s += " image=" + i->describe();
  if (auto b = currentBackgroundImage())
    s += " background=" + b->describe();
  return s + Control::describeDetails();
}

}  // namespace ui
