/*
 * Lays out the header's text, hairline and subject badge once in the constructor, then fills them
 * from a model in setViewCont. The badge is a small container holding a picture with a character
 * over it, so both move together.
 */
#include "feed/HomeworkHeaderView.h"

#include "feed/FeedStyle.h"
#include "feed/HomeworkDynamicModel.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

HomeworkHeaderView::HomeworkHeaderView(double width) : ui::View(ui::Rect{0, 0, width, kHeight}) {
  const double W = ui::Screen::main().bounds().width();
  // The label's right edge comes from the screen width W, at W - 45, while the hairline below
  // follows the `width` passed in.
  labelMsgTag = std::make_shared<ui::Label>(ui::Rect{15, 0, W - 60, kHeight});
  labelMsgTag->setTextAlignment(ui::TextAlignment::Right);
  labelMsgTag->setTextColor(feed::hexColor("797a7c"));
  labelMsgTag->setFont(ui::Font::systemFontOfSize(15));
  addSubview(labelMsgTag);

  auto hairline = std::make_shared<ui::View>(ui::Rect{15, kHeight, width - 30, 0.5});
  hairline->setBackgroundColor(ui::Color::rgb255(223, 223, 223));
  addSubview(hairline);

  // The badge spans y = -2 to 31, so it sticks out of the 27 point band on both sides.
  subjectView = std::make_shared<ui::View>(ui::Rect{15, -2, 28, 33});
  subjectImageView = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 28, 33});
  subjectLabel = std::make_shared<ui::Label>(ui::Rect{0, 0, 28, 33});
  subjectLabel->setTextAlignment(ui::TextAlignment::Center);
  subjectLabel->setTextColor(ui::Color::whiteColor());
  subjectLabel->setFont(ui::Font::systemFontOfSize(feed::kLargeFontSize));
  subjectView->addSubview(subjectImageView);
  subjectView->addSubview(subjectLabel);
  addSubview(subjectView);
}

void HomeworkHeaderView::setViewCont(const HomeworkDynamicModel& model) {
  labelMsgTag->setText(model.title);
  static const struct {
    const char* word;
    const char* character;
    const char* image;
  } kSubjects[] = {{"MATH", "数", "math"}, {"ENGLISH", "英", "english"}, {"CHINESE", "语", "chinese"}};
  std::string character;
  std::shared_ptr<ui::Image> image;
  // With no break, a type containing both MATH and ENGLISH ends with the ENGLISH badge. Without a
  // match the character stays empty and the image null, which clears what an earlier model had
  // set.
  for (const auto& s : kSubjects) {
    if (model.homeworkType.find(s.word) == std::string::npos) continue;
    character = s.character;
    image = ui::Image::named(s.image);
  }
  subjectLabel->setText(character);
  subjectImageView->setImage(image);
}
