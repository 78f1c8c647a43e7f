/*
 * Shows a notice card in one of two layouts, chosen by whether buttonUrl passes the legality
 * check. The header text travels through the model: it is written into the title before the base
 * class's setMessageModel runs and read back afterwards. A tap hands childLink() to the delegate.
 */
#include "feed/TeacherInformedTableViewCell.h"

#include "app/GlobalUtils.h"
#include "feed/HomeworkDescriptionView.h"
#include "feed/HomeworkDynamicModel.h"
#include "feed/HomeworkHeaderView.h"
#include "feed/HomeworkTableViewCellDelegate.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

TeacherInformedTableViewCell::TeacherInformedTableViewCell(Style style,
                                                           std::string reuseIdentifier)
    : HomeworkBaseTableViewCell(style, std::move(reuseIdentifier)) {
  // The casts give the list one element type, which the loop cannot deduce from mixed pointers.
  for (ui::View* v : {static_cast<ui::View*>(headerView->subjectView.get()),
                      static_cast<ui::View*>(headerView->subjectImageView.get()),
                      static_cast<ui::View*>(headerView->subjectLabel.get())}) {
    ui::Rect f = v->frame();
    f.size.width = 50;
    v->setFrame(f);
  }
  homeworkButton = filledButton("5a70d6", true);
  homeworkButton->setTitle("查看详情", ui::kControlStateNormal);
  onTap(*homeworkButton, [this] { homeworkButtonAction(); });
  viewContent->addSubview(homeworkButton);
}

void TeacherInformedTableViewCell::setMessageModel(
    const std::shared_ptr<HomeworkDynamicModel>& model) {
  // This changes the caller's shared model, so its other holders see the new title too. It is
  // skipped once isSetMessageModel is true.
  if (model && !isSetMessageModel) model->title = model->expireTime;
  HomeworkBaseTableViewCell::setMessageModel(model);
  const double W = ui::Screen::main().bounds().width();
  watermarking->setHidden(true);
  headerView->subjectImageView->setImage(ui::Image::named("notice"));
  headerView->subjectLabel->setText("通知");
  setHeaderText(messageModel->title, headerView->labelMsgTag->frame());
  const double boardBottom = innerContentView->frame().maxY();
  placeDivider(boardBottom + 15);
  // Both branches set both hidden flags, because a reused cell may still carry the other layout.
  if (GlobalUtils::isLegalString(ns::Value(buttonUrl))) {
    lineImageView->setHidden(false);
    homeworkButton->setHidden(false);
    homeworkButton->setFrame(rightPlace(lineImageView->frame().maxY() + 15));
    placePanel(labelCreateTime->frame().maxY() + 10, homeworkButton->frame().maxY() + 15);
  } else {
    lineImageView->setHidden(true);
    homeworkButton->setHidden(true);
    // With zero height the button's bottom equals boardBottom, so the panel ends right at the
    // board, without the 15 margins of the other layout.
    homeworkButton->setFrame({(W - 60) / 2 + 15, boardBottom, (W - 60) / 2, 0});
    placePanel(labelCreateTime->frame().maxY(), homeworkButton->frame().maxY());
  }
}

void TeacherInformedTableViewCell::homeworkButtonAction() {
  // The link is built at tap time, and only if the delegate still lives.
  if (auto d = delegate.lock()) d->showHomeworkdetail(childLink());
}
