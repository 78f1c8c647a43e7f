/*
 * Builds the card for the server-defined items on top of the shared base layout. Setting the model
 * runs the base layout first, then hides the watermark and subject badge and places the divider
 * and button below the flower board. A tap logs one of two events and hands the child's link to
 * the delegate.
 */
#include "feed/HomeworkCommonViewCell.h"

#include "app/GlobalUtils.h"
#include "app/TVorClick.h"
#include "feed/HomeworkDescriptionView.h"
#include "feed/HomeworkDynamicModel.h"
#include "feed/HomeworkHeaderView.h"
#include "feed/HomeworkTableViewCellDelegate.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Screen.h"

HomeworkCommonViewCell::HomeworkCommonViewCell(Style style, std::string reuseIdentifier)
    : HomeworkBaseTableViewCell(style, std::move(reuseIdentifier)) {
  homeworkButton = filledButton("5a70d6", true);
  homeworkButton->setTitle("查看详情", ui::kControlStateNormal);
  onTap(*homeworkButton, [this] { homeworkButtonAction(); });
  viewContent->addSubview(homeworkButton);
}

void HomeworkCommonViewCell::setMessageModel(const std::shared_ptr<HomeworkDynamicModel>& model) {
  HomeworkBaseTableViewCell::setMessageModel(model);
  const double W = ui::Screen::main().bounds().width();
  watermarking->setHidden(true);
  headerView->subjectView->setHidden(true);
  setHeaderText(messageModel->title, {15, 2, W - 60, 27});
  const double boardBottom = innerContentView->frame().maxY();
  // The link decides the lower half. With a board ending at 200, the divider spans 215 to 225, the
  // 35-high button 240 to 275, the panel is 290 high and the card 328. Without a link both
  // collapse to zero height at 200 and the panel is 215 high.
  const bool linked = GlobalUtils::isLegalString(ns::Value(buttonUrl));
  lineImageView->setHidden(!linked);
  homeworkButton->setHidden(!linked);
  if (linked) {
    placeDivider(boardBottom + 15);
    homeworkButton->setFrame(rightPlace(lineImageView->frame().maxY() + 15));
  } else {
    lineImageView->setFrame({0, boardBottom, W - 30, 0});
    homeworkButton->setFrame({(W - 60) / 2 + 15, boardBottom, (W - 60) / 2, 0});
  }
  placePanel(38, homeworkButton->frame().maxY() + 15);
}

void HomeworkCommonViewCell::homeworkButtonAction() {
  const std::string link = childLink();
  if (homeworkDynamicType == "homework_recommend_radio")
    logOperation("english_trecom_detail");
  else
    TVorClick::event("hwstatus", "common_click");
  // The delegate is held weakly, so once the screen is gone the tap is still logged but opens
  // nothing.
  if (auto d = delegate.lock()) d->showHomeworkdetail(link);
}
