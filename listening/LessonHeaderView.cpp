/*
 * Places a bar and a title side by side, from the frame given at construction.
 */
#include "listening/LessonHeaderView.h"

#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

LessonHeaderView::LessonHeaderView(const ui::Rect& frame) : ui::View(frame) {
  const double w = frame.width();
  const double h = frame.height();
  imageLine = std::make_shared<ui::ImageView>(ui::Rect(15, (h - 15) / 2, 3, 15));
  imageLine->setBackgroundColor(ui::Color::rgb255(91, 107, 217));
  addSubview(imageLine);
  // Starts at 23: the bar's right edge, 15 + 3, plus a gap of 5.
  labelTitle = std::make_shared<ui::Label>(ui::Rect(imageLine->frame().maxX() + 5, 0, w - 10, h));
  labelTitle->setTextColor(ui::Color::blackColor());
  addSubview(labelTitle);
}
