#pragma once
// The app's view helpers: the round avatar and its outer ring, the dashed
// separator, the look of input fields, a table without trailing separators,
// an image view's fitted content size, and tap-to-dismiss-keyboard.
// setRadius and setLayerBorder are the kit's.

#include <memory>

#include "kit/Additions/ViewAdditions.h"
#include "platform/uikit/Color.h"

namespace ns {
struct Notification;
}
namespace ui {
class CollectionView;
class View;
class ImageView;
class TextField;
class TableView;
class ViewController;
class Layer;
class ShapeLayer;
}  // namespace ui

namespace app::view {

using ov::view::setLayerBorder;
using ov::view::setRadius;

// Masks to bounds, border width 1 in clear, corner radius half the width.
void setRoundImage(ui::View& v);
// A ring outside the view: a layer (x - w, y - w, width + 2w, height + 2w),
// round, border w in the colour, added to the superview's layer. Null when
// the view has no superview.
std::shared_ptr<ui::Layer> setLayerBorderColor(ui::View& v, double w, const ui::Color& color);
// Grey 223/255 dashes (6 on, 8 off), width 2, round joins, from (20, 5) to
// (screen width - 40, 5).
std::shared_ptr<ui::ShapeLayer> setDashedLine(ui::ImageView& v);
// 17-point system font, clear background, centred, masks to bounds, clear
// button while editing, and a bottom line in e0e0e3.
void setInputCategory(ui::TextField& field);
// An empty zero-frame footer, so no separators follow the last row.
void deleteLineWhenNoData(ui::TableView& table);
// The largest size of the image's aspect ratio inside the view's bounds.
ui::Size contentSize(const ui::ImageView& v);

// A vertically scrolling collection at (0, 0) with the size of `frame`, its
// items and lines `spacing` apart, on `background`.
std::shared_ptr<ui::CollectionView> verticalCollection(const ui::Rect& frame,
                                                       double spacing,
                                                       const ui::Color& background);

// Adds a tap recogniser that ends editing to the controller's view while the
// keyboard is shown. The observers hold the controller weakly.
void setupForDismissKeyboard(const std::shared_ptr<ui::ViewController>& vc);
void tapAnywhereToDismissKeyboard(ui::ViewController& vc);
// Keyboard show and hide notifications of a screen with a field near the
// bottom: on show, when the field's bottom plus the keyboard and 10 points
// passes the screen, the view moves up by the overlap with the keyboard's
// animation (0.25 s when that is under 0.02 s); on hide it moves back.
void keepFieldAboveKeyboard(ui::ViewController& vc,
                            const ns::Notification& n,
                            const std::shared_ptr<ui::View>& field);

}  // namespace app::view
