/*
 * Draws the textbook header and repaints it when its setters are called. The constructor places
 * everything once, from the cover's frame rightwards, and fills in sample texts; a later size
 * change moves just the bottom line, through setFrame and layoutSubviews. The setters store the
 * raw value before touching a subview, so a getter returns what was given even where the view
 * shows a fallback.
 */
#include "listening/SelectBookView.h"

#include "app/GlobalUtils.h"
#include "listening/ListeningCommon.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

namespace {

std::shared_ptr<ui::Label> blackLabel(const ui::Rect& frame, const std::string& text) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setFont(ui::Font::systemFontOfSize(16));
  label->setTextColor(ui::Color::blackColor());
  label->setText(text);
  return label;
}

}  // namespace

SelectBookView::SelectBookView(const ui::Rect& frame) : ui::View(frame) {
  btnImageBook = std::make_shared<ui::Button>(ui::Rect(kCoverX, kCoverY, kCoverWidth, kCoverHeight));
  btnImageBook->setBackgroundImage(ui::Image::named("book8.png"), ui::kControlStateNormal);
  btnImageBook->adjustsImageWhenHighlighted = false;
  btnImageBook->setTitle("人教版", ui::kControlStateNormal);
  btnImageBook->titleLabel()->setFont(ui::Font::systemFontOfSize(16));
  // Holds the title at the top of the cover.
  btnImageBook->contentEdgeInsets = {0, 0, 75, 0};
  addSubview(btnImageBook);

  // The text column starts 10 points right of the cover and ends 20 before the edge: x is 29 + 98
  // + 10 = 137, so a 320 wide header leaves 163.
  const double x = btnImageBook->frame().maxX() + 10;
  const double width = frame.width() - x - 20;
  labelType = blackLabel({x, kCoverY + 2.5, width, 40}, "人教版");
  labelType->setNumberOfLines(0);
  addSubview(labelType);
  // Grade 3 is a starting text; iGrade() still returns 0 until setIGrade is called.
  labelGrade = blackLabel({x, labelType->frame().maxY(), width, 20}, listening::gradeName(3));
  addSubview(labelGrade);

  btnChangeBook = std::make_shared<ui::Button>(ui::Rect(x, labelGrade->frame().maxY() + 10, 70, 30));
  btnChangeBook->setTitle(kChangeTitle, ui::kControlStateNormal);
  btnChangeBook->titleLabel()->setFont(ui::Font::systemFontOfSize(13));
  btnChangeBook->setBackgroundColor(ui::Color::rgb255(3, 199, 214));
  addSubview(btnChangeBook);

  imageViewLine = std::make_shared<ui::ImageView>();
  imageViewLine->setBackgroundColor(ui::Color::rgb255(242, 242, 242));
  addSubview(imageViewLine);
  // The line was made without a frame and gets its first one here.
  layoutSubviews();
}

void SelectBookView::layoutSubviews() {
  ui::View::layoutSubviews();
  const double w = bounds().width();
  const double h = bounds().height();
  if (ui::Screen::main().isPad())
    imageViewLine->setFrame({kCoverX, h - 4, w - 2 * kCoverX, 4});
  else
    imageViewLine->setFrame({0, h - 1, w, 1});
}

void SelectBookView::setFrame(const ui::Rect& frame) {
  ui::View::setFrame(frame);
  // The line is created near the end of construction; before that there is nothing to place.
  if (imageViewLine) layoutSubviews();
}

void SelectBookView::setIGrade(int64_t grade) {
  iGrade_ = grade;
  const std::string name = listening::gradeName(grade);
  if (!name.empty()) labelGrade->setText(name);
}

void SelectBookView::setStrColor(const std::string& color) {
  strColor_ = color;
  auto cover = GlobalUtils::isLegalString(ns::Value(color)) ? listening::coverForColor(color)
                                                            : std::nullopt;
  // Covers both an unusable string and an unknown colour word. The dereference below relies on
  // "Blue" having a cover.
  if (!cover) cover = listening::coverForColor("Blue");
  btnImageBook->setBackgroundImage(ui::Image::named(cover->image), ui::kControlStateNormal);
  btnImageBook->setTitleColor(cover->titleColor, ui::kControlStateNormal);
}

void SelectBookView::setStrTitle(const std::string& title) {
  strTitle_ = title;
  btnImageBook->setTitle(title, ui::kControlStateNormal);
}
