/*
 * Draws a rounded outline as a shape layer on top of a label. Construction, the border setters and
 * setFrame all lead to drawDashedBorder, which removes the previous outline and builds a new one
 * from the current bounds and properties. Setting several properties therefore redraws once for
 * each.
 */
#include "app/Common/DashPatternLabel.h"

#include <cmath>
#include <numbers>

#include "platform/uikit/Layer.h"

DashPatternLabel::DashPatternLabel() {
  initialize();
}

DashPatternLabel::DashPatternLabel(const ui::Rect& frame) : ui::Label(frame) {
  // The override of setFrame cannot run while the base label is being constructed, so the first
  // border is drawn here.
  initialize();
}

void DashPatternLabel::initialize() {
  drawDashedBorder();
}

void DashPatternLabel::setBorderType(int32_t t) {
  borderType_ = t;
  drawDashedBorder();
}
void DashPatternLabel::setCornerRadius(double r) {
  cornerRadius_ = r;
  drawDashedBorder();
}
void DashPatternLabel::setBorderWidth(double w) {
  borderWidth_ = w;
  drawDashedBorder();
}
void DashPatternLabel::setDashPattern(uint64_t points) {
  dashPattern_ = points;
  drawDashedBorder();
}
void DashPatternLabel::setSpacePattern(uint64_t points) {
  spacePattern_ = points;
  drawDashedBorder();
}
void DashPatternLabel::setBorderColor(const std::optional<ui::Color>& c) {
  borderColor_ = c;
  drawDashedBorder();
}

void DashPatternLabel::setFrame(const ui::Rect& frame) {
  // The base class must take the new frame first, because the path is measured from bounds().
  ui::Label::setFrame(frame);
  drawDashedBorder();
}

void DashPatternLabel::drawDashedBorder() {
  if (border_)
    layer().removeSublayer(border_.get());

  const double w = bounds().width();
  const double h = bounds().height();
  const double r = cornerRadius_;
  const double pi = std::numbers::pi;
  std::vector<ui::Point> path;
  // Starts at i = 1 because the arc's first point is already the last one in the path. With radius
  // 0 the points all fall on the corner.
  auto arc = [&](double cx, double cy, double from, double to) {
    for (int i = 1; i <= kArcSegments; ++i) {
      double a = from + (to - from) * i / kArcSegments;
      path.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
  };
  // The outline runs up the left edge, then along the top, right and bottom. The last arc ends on
  // the first point, (0, h - r).
  path.push_back({0, h - r});
  path.push_back({0, r});
  arc(r, r, pi, 1.5 * pi);
  path.push_back({w - r, 0});
  arc(w - r, r, -pi / 2, 0);
  path.push_back({w, h - r});
  arc(w - r, h - r, 0, pi / 2);
  path.push_back({r, h});
  arc(r, h - r, pi / 2, pi);

  auto shape = std::make_shared<ui::ShapeLayer>();
  shape->path = std::move(path);
  shape->closedPath = true;
  shape->frame = bounds();
  shape->backgroundColor = ui::Color::clearColor();
  shape->fillColor = ui::Color::clearColor();
  shape->masksToBounds = false;
  shape->strokeColor = borderColor_.value_or(ui::Color::blackColor());
  shape->lineWidth = borderWidth_;
  shape->lineCap = "round";
  // Other border types leave the dash pattern unset, which gives a solid line.
  if (borderType_ == 0)
    shape->lineDashPattern = {static_cast<double>(dashPattern_),
                              static_cast<double>(spacePattern_)};
  layer().addSublayer(shape);
  layer().cornerRadius = r;
  border_ = shape;
}
