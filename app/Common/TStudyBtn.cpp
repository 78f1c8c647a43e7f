/*
 * Builds a button with an icon and a count label as subviews, both also kept in public members so
 * that the caller can fill in the count.
 */
#include "app/Common/TStudyBtn.h"

#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

std::shared_ptr<TStudyBtn> TStudyBtn::initFrame(const ui::Rect& frame) {
  auto button = std::make_shared<TStudyBtn>(frame);
  button->intImageView = std::make_shared<ui::ImageView>(ui::Rect(5, 5, 14, 15));
  button->intImageView->setImage(ui::Image::named("btn_study_xuedou_int.png"));
  button->addSubview(button->intImageView);
  double left = button->intImageView->frame().maxX();
  // The icon ends at x = 19, so a button 80 wide gets a label of 80 - 2 - 19 = 59.
  button->intLabel = std::make_shared<ui::Label>(ui::Rect(left, 2, frame.width() - 2 - left, 20));
  button->intLabel->setTextColor(ui::Color::whiteColor());
  button->intLabel->setTextAlignment(ui::TextAlignment::Center);
  button->intLabel->setBackgroundColor(ui::Color::clearColor());
  button->intLabel->setAdjustsFontSizeToFitWidth(true);
  button->addSubview(button->intLabel);
  return button;
}
