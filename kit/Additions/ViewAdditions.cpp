/*
 * Reads and changes a view's geometry through its frame and centre, styles its layer, converts
 * coordinates between views and windows, and computes scroll offsets. The functions hold no state:
 * each works on the object passed in, and setters write back a whole frame or centre. Point
 * conversion is the layered part: the public functions choose between a direct conversion inside
 * one window and a detour through screen coordinates, and the rect versions build on the point
 * versions.
 */
#include "kit/Additions/ViewAdditions.h"

#include <cmath>

#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

namespace ov::view {

double left(const ui::View& v) {
  return v.frame().origin.x;
}
double top(const ui::View& v) {
  return v.frame().origin.y;
}
double right(const ui::View& v) {
  return v.frame().origin.x + v.frame().size.width;
}
double bottom(const ui::View& v) {
  return v.frame().origin.y + v.frame().size.height;
}
double width(const ui::View& v) {
  return v.frame().size.width;
}
double height(const ui::View& v) {
  return v.frame().size.height;
}
double centerX(const ui::View& v) {
  return v.center().x;
}
double centerY(const ui::View& v) {
  return v.center().y;
}
ui::Point origin(const ui::View& v) {
  return v.frame().origin;
}
ui::Size size(const ui::View& v) {
  return v.frame().size;
}

// The frame is copied, one value is changed and the copy is set back, so the other three values
// survive. The other frame setters work the same way.
void setLeft(ui::View& v, double x) {
  auto f = v.frame();
  f.origin.x = x;
  v.setFrame(f);
}
void setTop(ui::View& v, double y) {
  auto f = v.frame();
  f.origin.y = y;
  v.setFrame(f);
}
// The width stays and the origin moves: with a width of 40, setRight(v, 100) gives x = 60. Set the
// width first, because setWidth keeps the left edge and so shifts the right one.
void setRight(ui::View& v, double r) {
  auto f = v.frame();
  f.origin.x = r - f.size.width;
  v.setFrame(f);
}
void setBottom(ui::View& v, double b) {
  auto f = v.frame();
  f.origin.y = b - f.size.height;
  v.setFrame(f);
}
void setWidth(ui::View& v, double w) {
  auto f = v.frame();
  f.size.width = w;
  v.setFrame(f);
}
void setHeight(ui::View& v, double h) {
  auto f = v.frame();
  f.size.height = h;
  v.setFrame(f);
}
// Goes through the centre rather than the frame; the current y is read back so that only x
// changes.
void setCenterX(ui::View& v, double x) {
  v.setCenter({x, v.center().y});
}
void setCenterY(ui::View& v, double y) {
  v.setCenter({v.center().x, y});
}
void setOrigin(ui::View& v, ui::Point p) {
  auto f = v.frame();
  f.origin = p;
  v.setFrame(f);
}
void setSize(ui::View& v, ui::Size s) {
  auto f = v.frame();
  f.size = s;
  v.setFrame(f);
}

// The radius is computed once from the current width. Call this after the final width is set, and
// again after a resize.
void setRound(ui::View& v) {
  setRadius(v, v.frame().size.width / 2);
}

void setRadius(ui::View& v, double radius) {
  auto& l = v.layer();
  l.masksToBounds = true;
  l.borderWidth = 1;
  l.borderColor = ui::Color::clearColor();
  l.cornerRadius = radius;
}

// Sets the same four layer values as setRadius, so whichever of the two is called last decides the
// border and the corners.
void setLayerBorder(ui::View& v, double borderWidth, double radius, const ui::Color& color) {
  auto& l = v.layer();
  l.masksToBounds = true;
  l.cornerRadius = radius;
  l.borderWidth = borderWidth;
  l.borderColor = color;
}

void removeAllSubviews(ui::View& v) {
  v.removeAllSubviews();
}

// The walk starts at the view itself and stops at the first view that has an owning controller.
// The result is also null when that controller is not held by a shared_ptr, since there is then
// nothing to lock.
std::shared_ptr<ui::ViewController> viewController(const ui::View& v) {
  for (const ui::View* cur = &v; cur; cur = cur->superviewPtr()) {
    if (auto* vc = cur->owningViewController())
      return vc->weak_from_this().lock();
  }
  return nullptr;
}

std::shared_ptr<ui::Image> snapshotImage(const ui::View& v) {
  double scale = ui::Screen::main().scale();
  ui::Size s{v.bounds().size.width * scale, v.bounds().size.height * scale};
  auto fill = v.backgroundColor().value_or(ui::Color::clearColor());
  // Pixel counts are rounded to the nearest whole number, halves upwards: a width of 33.5 at scale
  // 3 is 100.5 and becomes 101.
  int w = std::max(0, static_cast<int>(std::lround(s.width)));
  int h = std::max(0, static_cast<int>(std::lround(s.height)));
  // An empty view gives an empty image object, not null.
  if (w == 0 || h == 0)
    return std::make_shared<ui::Image>();
  auto img = ui::Image::withColor(fill, {static_cast<double>(w), static_cast<double>(h)});
  // w and h are already pixels, so the scale is passed along with the bitmap instead of being
  // multiplied in again.
  return ui::Image::withBitmap({w, h, img->wholePixels()}, scale);
}

namespace {

// A window counts as its own window; other views are asked for theirs. Null means the view is in
// no window.
const ui::Window* windowOf(const ui::View& v) {
  if (auto* w = dynamic_cast<const ui::Window*>(&v))
    return w;
  return v.window();
}

// A point in `v`'s coordinates to screen coordinates (window origin added).
ui::Point toScreen(const ui::View& v, ui::Point p) {
  // A window's own point is already in window coordinates and needs no first step. With a window
  // origin of (0, 20), the window point (10, 30) becomes (10, 50) on screen.
  const ui::Window* w = windowOf(v);
  if (!w)
    return v.convertPointToView(p, nullptr);
  ui::Point inWindow = (w == &v) ? p : v.convertPointToView(p, w);
  return {inWindow.x + w->frame().origin.x, inWindow.y + w->frame().origin.y};
}

// The reverse of toScreen: the window origin is subtracted first, then the point is taken down
// into the view. Keep the two in step, since conversions across windows chain them.
ui::Point fromScreen(const ui::View& v, ui::Point p) {
  const ui::Window* w = windowOf(v);
  if (!w)
    return v.convertPointFromView(p, nullptr);
  ui::Point inWindow{p.x - w->frame().origin.x, p.y - w->frame().origin.y};
  return (w == &v) ? inWindow : v.convertPointFromView(inWindow, w);
}

}  // namespace

ui::Point convertPointToViewOrWindow(const ui::View& v, ui::Point p, const ui::View* to) {
  if (!to) {
    const ui::Window* w = windowOf(v);
    if (w == &v || !w)
      return toScreen(v, p);
    return v.convertPointToView(p, w);
  }
  // Two windows share only the screen as a common space, so the point goes up to it and down
  // again. Two views that are both in no window compare equal here and convert directly.
  if (windowOf(v) != windowOf(*to))
    return fromScreen(*to, toScreen(v, p));
  return v.convertPointToView(p, to);
}

ui::Point convertPointFromViewOrWindow(const ui::View& v, ui::Point p, const ui::View* from) {
  if (!from) {
    const ui::Window* w = windowOf(v);
    if (w == &v || !w)
      return fromScreen(v, p);
    return v.convertPointFromView(p, w);
  }
  if (windowOf(v) != windowOf(*from))
    return fromScreen(v, toScreen(*from, p));
  return v.convertPointFromView(p, from);
}

// Only the origin is converted and the size is carried over as it is, which assumes that the two
// sides differ by an offset alone.
ui::Rect convertRectToViewOrWindow(const ui::View& v, const ui::Rect& r, const ui::View* to) {
  return ui::Rect(convertPointToViewOrWindow(v, r.origin, to), r.size);
}

ui::Rect convertRectFromViewOrWindow(const ui::View& v, const ui::Rect& r, const ui::View* from) {
  return ui::Rect(convertPointFromViewOrWindow(v, r.origin, from), r.size);
}

}  // namespace ov::view

namespace ov::label {
// The wrapping width comes from the label's current bounds, so the label needs its width before
// this is called.
ui::Size sizeFitWidth(const ui::Label& label) {
  if (label.text().empty())
    return {0, 0};
  return ui::TextMeasurer::boundingSize(label.text(), label.font(), label.bounds().size.width);
}
}  // namespace ov::label

namespace ov::screen {
// The comparison is exact, and a scale of 3 satisfies both this and isRetinaHD.
bool isRetina() {
  double s = ui::Screen::main().scale();
  return s == 2 || s == 3;
}
bool isRetinaHD() {
  return ui::Screen::main().scale() == 3;
}
}  // namespace ov::screen

namespace ov::scroll {
// The resting offset at the top is minus the inset: an inset of 64 gives y = -64. The horizontal
// offset is kept.
void scrollToTop(ui::ScrollView& s, bool animated) {
  s.setContentOffset({s.contentOffset().x, -s.contentInset().top}, animated);
}
// Aligns the end of the content, plus the inset, with the lower edge: content 1000, bounds 600 and
// inset 20 give y = 420.
void scrollToBottom(ui::ScrollView& s, bool animated) {
  s.setContentOffset({s.contentOffset().x,
                      s.contentSize().height - s.bounds().size.height + s.contentInset().bottom},
                     animated);
}
void scrollToLeft(ui::ScrollView& s, bool animated) {
  s.setContentOffset({-s.contentInset().left, s.contentOffset().y}, animated);
}
void scrollToRight(ui::ScrollView& s, bool animated) {
  s.setContentOffset(
      {s.contentSize().width - s.bounds().size.width + s.contentInset().right, s.contentOffset().y},
      animated);
}
}  // namespace ov::scroll
