/*
 * Draws six grade rows and keeps one of them marked. Each button carries its grade as its tag, and
 * both the marking and the tap handling read the grade from there. A tap marks the row first and
 * is then reported to the owner, while a grade set from code is only marked. The constructor fills
 * the numbered members in one loop, and the marking and layout reach them by index afterwards.
 */
#include "listening/BookSelectDropView.h"

#include "listening/ListeningCommon.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"

namespace {

// A missing image gives null, and the buttons then get no background for those states.
std::shared_ptr<ui::Image> barImage(const char* name) {
  auto image = ui::Image::named(name);
  return image ? image->stretchableImageWithLeftCapWidth(25, 21) : nullptr;
}

}  // namespace

BookSelectDropView::BookSelectDropView(const ui::Rect& frame) : ui::View(frame) {
  imageViewBg = std::make_shared<ui::ImageView>(bounds());
  imageViewBg->setBackgroundColor(ui::Color::rgb255(233, 233, 233));
  imageViewBg->setUserInteractionEnabled(true);
  imageViewBg->setClipsToBounds(true);
  addSubview(imageViewBg);

  const auto bar = barImage("choose_grade_bar");
  const auto pressed = barImage("choose_grade_bar_press");
  // Pointers to the members let one loop fill them all: grade 1 goes to index 0 and btn1, grade 6
  // to index 5 and btn6.
  std::array<std::shared_ptr<ui::Button>*, 6> buttons = {&btn1, &btn2, &btn3,
                                                         &btn4, &btn5, &btn6};
  std::array<std::shared_ptr<ui::ImageView>*, 6> checkViews = {
      &imageRight1, &imageRight2, &imageRight3, &imageRight4, &imageRight5, &imageRight6};
  std::array<std::shared_ptr<ui::View>*, 6> lineViews = {&viewLine1, &viewLine2, &viewLine3,
                                                         &viewLine4, &viewLine5, &viewLine6};
  for (int64_t grade = 1; grade <= 6; ++grade) {
    const auto i = static_cast<size_t>(grade - 1);
    auto button = std::make_shared<ui::Button>();
    button->setTitle(listening::gradeName(grade), ui::kControlStateNormal);
    button->setTag(grade);
    button->setBackgroundImage(bar, ui::kControlStateNormal);
    // Selected plus highlighted is a state of its own; without an image for it, pressing the
    // marked row would show the normal bar.
    for (unsigned state : {unsigned(ui::kControlStateHighlighted), unsigned(ui::kControlStateSelected),
                           unsigned(ui::kControlStateSelected | ui::kControlStateHighlighted)})
      button->setBackgroundImage(pressed, state);
    button->addTarget(
        this, [this](ui::Control& sender) { actionGrade(sender); },
        ui::kControlEventTouchUpInside);
    addSubview(button);
    *buttons[i] = button;

    auto check = std::make_shared<ui::ImageView>(ui::Image::named("choose_grade_bar_icon"));
    check->setFrame({0, 0, kCheckSide, kCheckSide});
    button->addSubview(check);
    *checkViews[i] = check;

    auto line = std::make_shared<ui::View>();
    line->setBackgroundColor(ui::Color::rgb255(230, 231, 236));
    addSubview(line);
    *lineViews[i] = line;
  }
  // No tag is 0, so the view starts without a mark. Both calls go through every row, check and
  // line, so they must come after the loop.
  setICurrentGrade(0);
  layoutSubviews();
}

void BookSelectDropView::setFrame(const ui::Rect& frame) {
  // The old size has to be read before the base class replaces it. A mere move skips the layout.
  const bool resized = frame.size != this->frame().size;
  ui::View::setFrame(frame);
  if (resized) layoutSubviews();
}

std::array<ui::Button*, 6> BookSelectDropView::rows() const {
  return {btn1.get(), btn2.get(), btn3.get(), btn4.get(), btn5.get(), btn6.get()};
}

std::array<ui::ImageView*, 6> BookSelectDropView::checks() const {
  return {imageRight1.get(), imageRight2.get(), imageRight3.get(),
          imageRight4.get(), imageRight5.get(), imageRight6.get()};
}

std::array<ui::View*, 6> BookSelectDropView::lines() const {
  return {viewLine1.get(), viewLine2.get(), viewLine3.get(),
          viewLine4.get(), viewLine5.get(), viewLine6.get()};
}

void BookSelectDropView::layoutSubviews() {
  ui::View::layoutSubviews();
  imageViewBg->setFrame(bounds());
  const double width = bounds().width();
  double y = kRowTop;
  const auto checkViews = checks();
  const auto lineViews = lines();
  for (size_t i = 0; i < 6; ++i) {
    rows()[i]->setFrame({0, y, width, kRowHeight});
    // The check lies inside its button, so its y counts from the row's top: (48 - 20) / 2 = 14 in
    // each row.
    checkViews[i]->setFrame(
        {width - 30, (kRowHeight - kCheckSide) / 2, kCheckSide, kCheckSide});
    lineViews[i]->setFrame({0, y + kRowHeight, width, 1});
    y += kRowHeight + 1;
  }
}

void BookSelectDropView::setICurrentGrade(int64_t grade) {
  iCurrentGrade_ = grade;
  const auto checkViews = checks();
  // Goes through all six rows, so the mark of the previous grade is cleared in the same pass.
  for (size_t i = 0; i < 6; ++i) {
    ui::Button* row = rows()[i];
    const bool marked = row->tag() == grade;
    row->setSelected(marked);
    checkViews[i]->setAlpha(marked ? 1 : 0);
    row->setTitleColor(marked ? ui::Color::whiteColor() : ui::Color::blackColor(),
                       ui::kControlStateNormal);
  }
}

void BookSelectDropView::actionGrade(const ui::View& sender) {
  const int64_t grade = sender.tag();
  // Comes before the callback, so an owner that reads iCurrentGrade there gets the new grade.
  setICurrentGrade(grade);
  if (blockIGrade) blockIGrade(grade);
}
