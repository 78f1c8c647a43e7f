/*
 * Builds custom-type buttons and sets their title font and colours. The colour factory turns its
 * colours into images and hands them to the background-image factory, while the foreground-image
 * factory builds its button separately. Optional arguments that are absent are skipped, so nothing
 * is registered for their state. Each factory returns a new shared button that the caller owns.
 */
#include "kit/Additions/ButtonAdditions.h"

#include <algorithm>

#include "kit/Additions/ImageAdditions.h"
#include "platform/uikit/Label.h"

namespace ov::button {

std::shared_ptr<ui::Button> initWithFrame(const ui::Rect& frame,
                                          const std::optional<std::string>& title,
                                          std::shared_ptr<ui::Image> backgroundImage,
                                          std::shared_ptr<ui::Image> highlightedBackgroundImage) {
  auto b = std::make_shared<ui::Button>(ui::Button::Type::Custom);
  b->setFrame(frame);
  if (title)
    b->setTitle(title, ui::kControlStateNormal);
  if (backgroundImage)
    b->setBackgroundImage(std::move(backgroundImage), ui::kControlStateNormal);
  // Without a highlighted image that state gets no entry of its own here.
  if (highlightedBackgroundImage)
    b->setBackgroundImage(std::move(highlightedBackgroundImage), ui::kControlStateHighlighted);
  return b;
}

std::shared_ptr<ui::Button> initWithFrameColor(const ui::Rect& frame,
                                               const std::optional<std::string>& title,
                                               const ui::Color& color,
                                               const std::optional<ui::Color>& highlightedColor) {
  // Each component is floored at 0, since a channel below 0.1 would otherwise go negative: red 0.5
  // becomes 0.4, red 0.05 becomes 0. The derived colour is opaque even when the given one is
  // translucent; a colour passed by the caller is used unchanged.
  ui::Color high = highlightedColor.value_or(ui::Color::rgb(std::max(0.0, color.red() - 0.1),
                                                            std::max(0.0, color.green() - 0.1),
                                                            std::max(0.0, color.blue() - 0.1), 1));
  return initWithFrame(frame, title, ov::image::imageWithColor(color),
                       ov::image::imageWithColor(high));
}

std::shared_ptr<ui::Button> initWithFrameImage(const ui::Rect& frame,
                                               std::shared_ptr<ui::Image> image,
                                               std::shared_ptr<ui::Image> highlightedImage) {
  auto b = std::make_shared<ui::Button>(ui::Button::Type::Custom);
  b->setFrame(frame);
  // Unlike the highlighted image, this one is passed on without a null check.
  b->setImage(std::move(image), ui::kControlStateNormal);
  if (highlightedImage)
    b->setImage(std::move(highlightedImage), ui::kControlStateHighlighted);
  return b;
}

void setTitleFont(ui::Button& b, const std::string& fontName, double size) {
  b.titleLabel()->setFont(ov::image::fontForFontName(fontName, size));
}

void setTitleColor(ui::Button& b, const ui::Color& color) {
  // Hands over to the three-argument overload, so both states are set on each call and an earlier
  // highlighted colour is replaced.
  setTitleColor(b, color, color.withAlpha(0.4));
}

void setTitleColor(ui::Button& b, const ui::Color& color, const ui::Color& highlightedColor) {
  b.setTitleColor(color, ui::kControlStateNormal);
  b.setTitleColor(highlightedColor, ui::kControlStateHighlighted);
}

}  // namespace ov::button
