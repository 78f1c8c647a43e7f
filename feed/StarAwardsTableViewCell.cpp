/*
 * Fills a feed card whose button opens a star ranking web page. The icon and button are created
 * once, in the constructor; each setMessageModel call runs the base class's version first, then
 * places them again. A tap leaves through the delegate, held weakly.
 */
#include "feed/StarAwardsTableViewCell.h"

#include "app/StartupSettings.h"
#include "app/TVorClick.h"
#include "feed/HomeworkDescriptionView.h"
#include "feed/HomeworkHeaderView.h"
#include "feed/HomeworkTableViewCellDelegate.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

StarAwardsTableViewCell::StarAwardsTableViewCell(Style style, std::string reuseIdentifier)
    : HomeworkBaseTableViewCell(style, std::move(reuseIdentifier)) {
  iconImageView = std::make_shared<ui::ImageView>(ui::Rect{15, 8, 13, 13});
  iconImageView->setImage(ui::Image::named("starAward_icon"));
  headerView->addSubview(iconImageView);
  homeworkButton = filledButton("5a70d6", true);
  homeworkButton->setTitle("领取学豆奖励", ui::kControlStateNormal);
  onTap(*homeworkButton, [this] { homeworkButtonAction(); });
  viewContent->addSubview(homeworkButton);
}

void StarAwardsTableViewCell::setMessageModel(const std::shared_ptr<HomeworkDynamicModel>& model) {
  HomeworkBaseTableViewCell::setMessageModel(model);
  const double W = ui::Screen::main().bounds().width();
  watermarking->setHidden(true);
  headerView->subjectView->setHidden(true);
  // The icon ends at 15 + 13 = 28, so x is 33; on a 375 wide screen the title is 282 wide.
  const double x = iconImageView->frame().maxX() + 5;
  setHeaderText("星星奖励", {x, 2, W - 60 - x, 27});
  // Keep this order: the button is placed from lineImageView's frame, and the panel's bottom from
  // the button's.
  placeDivider(innerContentView->frame().maxY() + 15);
  homeworkButton->setFrame(rightPlace(lineImageView->frame().maxY() + 15));
  // The panel starts right under the date line.
  placePanel(labelCreateTime->frame().height() + 10, homeworkButton->frame().maxY() + 15);
}

void StarAwardsTableViewCell::homeworkButtonAction() {
  // webBase() must end in a slash, as none is added here.
  if (auto d = delegate.lock())
    d->showHomeworkdetail(StartupSettings::webBase() + "parentMobile/reward/starrank.vpage" +
                          "?currentMonth=0");
  // Counted even when the delegate is gone and no page opens.
  TVorClick::event("hwstatus", "star_click");
}
