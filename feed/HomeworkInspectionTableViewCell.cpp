/*
 * Adds one button to the base card and lets the homework plan decide its look and whether a tap
 * does anything. setMessageModel hands the model to the base class first, since the plan is then
 * read from messageModel.
 */
#include "feed/HomeworkInspectionTableViewCell.h"

#include "feed/FeedStyle.h"
#include "feed/HomeworkDescriptionView.h"
#include "feed/HomeworkDynamicModel.h"
#include "feed/HomeworkTableViewCellDelegate.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"

bool HomeworkInspectionTableViewCell::isCheckedPlan() const {
  const std::string& plan = messageModel->homeworkPlan;
  return plan == "CHECK_FINISH" || plan == "CHECK_UNFINISH";
}

HomeworkInspectionTableViewCell::HomeworkInspectionTableViewCell(Style style,
                                                                 std::string reuseIdentifier)
    : HomeworkBaseTableViewCell(style, std::move(reuseIdentifier)) {
  homeworkButton = filledButton("5a70d6", true);
  homeworkButton->setTitle("查看作业详情", ui::kControlStateNormal);
  onTap(*homeworkButton, [this] { homeworkButtonAction(); });
  viewContent->addSubview(homeworkButton);
}

void HomeworkInspectionTableViewCell::setMessageModel(
    const std::shared_ptr<HomeworkDynamicModel>& model) {
  HomeworkBaseTableViewCell::setMessageModel(model);
  if (isCheckedPlan()) {
    homeworkButton->setTitle("查看作业报告", ui::kControlStateNormal);
    homeworkButton->setBackgroundColor(feed::hexColor("27d0e2"));
  }
  // Positions build downwards: the divider goes 15 below the content, the button 15 below the
  // line, and the button's bottom ends the card, so these steps keep their order.
  placeDivider(innerContentView->frame().maxY() + 15);
  homeworkButton->setFrame(rightPlace(lineImageView->frame().maxY() + 15));
  finishLayout(homeworkButton->frame().maxY());
}

void HomeworkInspectionTableViewCell::homeworkButtonAction() {
  // The null test comes first because isCheckedPlan dereferences messageModel.
  if (!messageModel || !isCheckedPlan()) return;
  showDetail();
  // For the last homework, a wrongCount of 2 logs "checked_fault" and 0 logs "checked_detail".
  if (!messageModel->lastHomework)
    logOperation("list_done");
  else
    logOperation(messageModel->wrongCount > 0 ? "checked_fault" : "checked_detail");
}
