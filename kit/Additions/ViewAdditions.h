#pragma once
// Frame accessors, rounding and borders for views, the owning controller,
// conversions across windows, a label's fitting size, the screen's density
// and scrolling to the edges of a scroll view.

#include <memory>

#include "platform/uikit/Color.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/Image.h"

namespace ui {
class View;
class ViewController;
class Label;
class ScrollView;
}  // namespace ui

namespace ov::view {

// Each setter changes only its own value; setRight / setBottom move the
// origin so the edge lands on the value.
double left(const ui::View& v);
double top(const ui::View& v);
double right(const ui::View& v);
double bottom(const ui::View& v);
double width(const ui::View& v);
double height(const ui::View& v);
double centerX(const ui::View& v);
double centerY(const ui::View& v);
ui::Point origin(const ui::View& v);
ui::Size size(const ui::View& v);
void setLeft(ui::View& v, double x);
void setTop(ui::View& v, double y);
void setRight(ui::View& v, double r);
void setBottom(ui::View& v, double b);
void setWidth(ui::View& v, double w);
void setHeight(ui::View& v, double h);
void setCenterX(ui::View& v, double x);
void setCenterY(ui::View& v, double y);
void setOrigin(ui::View& v, ui::Point p);
void setSize(ui::View& v, ui::Size s);

// Masks to bounds, border width 1 in clear, corner radius half the width.
void setRound(ui::View& v);
// Masks to bounds, border width 1 in clear, the given corner radius.
void setRadius(ui::View& v, double radius);
// Masks to bounds with the given border width, corner radius and border colour.
void setLayerBorder(ui::View& v, double borderWidth, double radius, const ui::Color& color);
void removeAllSubviews(ui::View& v);
// The nearest controller up the responder chain, or null.
std::shared_ptr<ui::ViewController> viewController(const ui::View& v);
// The bounds at the main screen's scale, filled with the background colour
// (clear when none).
std::shared_ptr<ui::Image> snapshotImage(const ui::View& v);

// Conversions where the other side may be a window or a view in another
// window; no other side means the receiver's window (a window: the screen).
ui::Point convertPointToViewOrWindow(const ui::View& v, ui::Point p, const ui::View* to);
ui::Point convertPointFromViewOrWindow(const ui::View& v, ui::Point p, const ui::View* from);
ui::Rect convertRectToViewOrWindow(const ui::View& v, const ui::Rect& r, const ui::View* to);
ui::Rect convertRectFromViewOrWindow(const ui::View& v, const ui::Rect& r, const ui::View* from);

}  // namespace ov::view

namespace ov::label {
// The text's size in the label's font within the label's width, unbounded
// height; (0, 0) for an empty text.
ui::Size sizeFitWidth(const ui::Label& label);
}  // namespace ov::label

namespace ov::screen {
// Scale 2 or 3.
bool isRetina();
// Scale 3.
bool isRetinaHD();
}  // namespace ov::screen

namespace ov::scroll {
void scrollToTop(ui::ScrollView& s, bool animated = true);
void scrollToBottom(ui::ScrollView& s, bool animated = true);
void scrollToLeft(ui::ScrollView& s, bool animated = true);
void scrollToRight(ui::ScrollView& s, bool animated = true);
}  // namespace ov::scroll
