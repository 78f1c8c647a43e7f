#pragma once
// Custom-type button factories with a title and background images, and the
// title colour helpers.

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/Button.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Image.h"

namespace ov::button {

// Title for the normal state; background for the normal and highlighted states.
std::shared_ptr<ui::Button> initWithFrame(
    const ui::Rect& frame,
    const std::optional<std::string>& title = std::nullopt,
    std::shared_ptr<ui::Image> backgroundImage = nullptr,
    std::shared_ptr<ui::Image> highlightedBackgroundImage = nullptr);
// Backgrounds of 1 x 1 colour images; the highlighted one is the colour with
// red, green and blue each lowered by 0.1 (alpha 1) unless given.
std::shared_ptr<ui::Button> initWithFrameColor(
    const ui::Rect& frame,
    const std::optional<std::string>& title,
    const ui::Color& color,
    const std::optional<ui::Color>& highlightedColor = std::nullopt);
// Foreground images for the normal and (when given) highlighted states.
std::shared_ptr<ui::Button> initWithFrameImage(
    const ui::Rect& frame,
    std::shared_ptr<ui::Image> image,
    std::shared_ptr<ui::Image> highlightedImage = nullptr);

void setTitleFont(ui::Button& b, const std::string& fontName, double size);
// Normal state in the colour, highlighted in the colour at alpha 0.4.
void setTitleColor(ui::Button& b, const ui::Color& color);
void setTitleColor(ui::Button& b, const ui::Color& color, const ui::Color& highlightedColor);

}  // namespace ov::button
