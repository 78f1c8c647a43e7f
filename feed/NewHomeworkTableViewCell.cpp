/*
 * Fills a homework card with a details button and a button that starts or makes up the homework.
 * The constructor creates both and wires their taps; setMessageModel lets the base class lay out
 * its part first, then hangs the divider and the buttons below it. The plan text "TIMEOUT" decides
 * both the button's title and, at tap time, the event logged and the page opened.
 */
#include "feed/NewHomeworkTableViewCell.h"

#include "app/LocalGlobalUtils.h"
#include "feed/FeedStyle.h"
#include "feed/HomeworkDescriptionView.h"
#include "feed/HomeworkDynamicModel.h"
#include "feed/HomeworkTableViewCellDelegate.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"

NewHomeworkTableViewCell::NewHomeworkTableViewCell(Style style, std::string reuseIdentifier)
    : HomeworkBaseTableViewCell(style, std::move(reuseIdentifier)) {
  detailButton = outlinedButton();
  detailButton->setTitle("查看作业详情", ui::kControlStateNormal);
  homeworkButton = filledButton("5a70d6", false);
  onTap(*detailButton, [this] { detailButtonAction(); });
  onTap(*homeworkButton, [this] { homeworkButtonAction(); });
  viewContent->addSubview(detailButton);
  viewContent->addSubview(homeworkButton);
}

void NewHomeworkTableViewCell::setMessageModel(const std::shared_ptr<HomeworkDynamicModel>& model) {
  HomeworkBaseTableViewCell::setMessageModel(model);
  const bool overdue = messageModel->homeworkPlan == "TIMEOUT";
  homeworkButton->setTitle(overdue ? "立即补做" : "立即做作业", ui::kControlStateNormal);
  homeworkButton->setHidden(!messageModel->had_start);
  // An overdue quiz cannot be made up here, so its homework button is hidden whatever had_start
  // says. The divider position passed then is the content's bottom itself: 100 stays 100, where
  // other cards pass 115.
  const bool overdueQuiz = overdue && typeContains("QUIZ");
  placeDivider(innerContentView->frame().maxY() + (overdueQuiz ? 0 : 15));
  if (overdueQuiz) homeworkButton->setHidden(true);
  const double top = lineImageView->frame().maxY() + 15;
  detailButton->setFrame(leftPlace(top));
  homeworkButton->setFrame(rightPlace(top));
  // The hidden button still gets its frame, so the bottom passed on does not depend on its
  // visibility.
  finishLayout(homeworkButton->frame().maxY());
}

void NewHomeworkTableViewCell::detailButtonAction() {
  logOperation("new_detail");
  showDetail();
}

void NewHomeworkTableViewCell::homeworkButtonAction() {
  if (messageModel && messageModel->homeworkPlan == "TIMEOUT") {
    logOperation("new_offset");
    LocalGlobalUtils::openStudentApp("OPEN_STUDENT_APP_RECORD");
  } else {
    logOperation("new_do");
    LocalGlobalUtils::openStudentApp("OPEN_STUDENT_APP_MAIN");
  }
}
