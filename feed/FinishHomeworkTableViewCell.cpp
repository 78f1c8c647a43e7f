/*
 * Lays out the card for homework awaiting the teacher's check and lets the parent send flowers.
 * The constructor creates the controls, and setMessageModel() places them on top of the base
 * class's layout, in a short form for a collapsed quiz and a full one otherwise. A successful
 * flower post changes the model, runs the same layout again and then tells the delegate that the
 * height may differ. The button and the "sent" label share one place, and sentFlag picks between
 * them.
 */
#include "feed/FinishHomeworkTableViewCell.h"

#include "app/AppConfig.h"
#include "app/GlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "feed/FeedStyle.h"
#include "feed/HomeworkDescriptionView.h"
#include "feed/HomeworkDynamicModel.h"
#include "feed/HomeworkHeaderView.h"
#include "feed/HomeworkIds.h"
#include "feed/HomeworkTableViewCellDelegate.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

FinishHomeworkTableViewCell::FinishHomeworkTableViewCell(Style style, std::string reuseIdentifier)
    : HomeworkBaseTableViewCell(style, std::move(reuseIdentifier)) {
  const double W = ui::Screen::main().bounds().width();
  // Positions are relative to the white panel, which is 30 narrower than the screen. At width 320
  // the panel is 290 wide, so the picture starts at 127.5 and the label below it at 45.
  jianchaImageView = std::make_shared<ui::ImageView>(
      ui::Rect{(W - 30 - 35) / 2, HomeworkHeaderView::kHeight + 15, 35, 29});
  jianchaImageView->setImage(ui::Image::named("jiancha"));
  jianchaLabel = std::make_shared<ui::Label>(
      ui::Rect{(W - 30 - 200) / 2, jianchaImageView->frame().maxY(), 200, 30});
  jianchaLabel->setText("待老师检查");
  jianchaLabel->setTextAlignment(ui::TextAlignment::Center);
  jianchaLabel->setTextColor(feed::hexColor("2a2a2a"));
  jianchaLabel->setFont(ui::Font::systemFontOfSize(19.5 / 1.4));

  // The buttons and the flower label get no frame here, because their place depends on the content
  // and is set in setMessageModel().
  detailButton = outlinedButton();
  detailButton->setTitle("查看完成情况", ui::kControlStateNormal);
  homeworkButton = filledButton("5a70d6", true);
  homeworkButton->setTitle("给老师送花", ui::kControlStateNormal);
  sendedFlowerLabel = std::make_shared<ui::Label>();
  sendedFlowerLabel->setText("我已送花");
  sendedFlowerLabel->setTextAlignment(ui::TextAlignment::Center);
  sendedFlowerLabel->setTextColor(feed::hexColor("797a7c"));
  sendedFlowerLabel->setBackgroundColor(feed::hexColor("cfcfd4"));
  sendedFlowerLabel->setFont(ui::Font::boldSystemFontOfSize(feed::kLargeFontSize));
  // shared_from_this() cannot be used in a constructor, so the handlers capture plain this and
  // rely on the card outliving taps on its buttons.
  onTap(*detailButton, [this] { detailButtonAction(); });
  onTap(*homeworkButton, [this] { homeworkButtonAction(); });
  for (const std::shared_ptr<ui::View>& v :
       {std::shared_ptr<ui::View>(jianchaImageView), std::shared_ptr<ui::View>(jianchaLabel),
        std::shared_ptr<ui::View>(detailButton), std::shared_ptr<ui::View>(homeworkButton),
        std::shared_ptr<ui::View>(sendedFlowerLabel)})
    viewContent->addSubview(v);
}

void FinishHomeworkTableViewCell::setMessageModel(
    const std::shared_ptr<HomeworkDynamicModel>& model) {
  // This must come first: it settles messageModel and makes sure it is not null, which the lines
  // below depend on.
  HomeworkBaseTableViewCell::setMessageModel(model);
  const double W = ui::Screen::main().bounds().width();
  teacherSayContentLabel->setHidden(true);
  homeworkDescriptionView->setFrame({15, jianchaLabel->frame().maxY() + 15, W - 60, 100});
  homeworkDescriptionView->setupResult(messageModel->extInfo);
  // The grey background takes its frame after setupResult(), so it follows whatever size that call
  // leaves.
  innerContentView->setFrame(homeworkDescriptionView->frame());

  if (collapsedQuiz()) {
    innerContentView->setClipsToBounds(true);
    // The label is 30 high, so the collapsed parts all sit at 40 with no height. The card then
    // ends just below the label.
    const double line = jianchaLabel->frame().height() + 10;
    innerContentView->setFrame({15, line, W - 60, 0});
    lineImageView->setFrame({0, line, W - 30, 0});
    for (const auto& b : {detailButton, homeworkButton})
      b->setFrame({b->frame().minX(), line, b->frame().width(), 0});
    sendedFlowerLabel->setFrame({sendedFlowerLabel->frame().minX(), line,
                                 sendedFlowerLabel->frame().width(), 0});
    lineImageView->setHidden(true);
    homeworkButton->setHidden(true);
    sendedFlowerLabel->setHidden(true);
    finishLayout(jianchaLabel->frame().maxY());
    return;
  }
  // A reused card may come from the collapsed form, so the divider must be shown again.
  lineImageView->setHidden(false);
  // If the grey area ends at 300, the divider covers 315 to 325 and the buttons 340 to 375.
  placeDivider(innerContentView->frame().maxY() + 15);
  const double top = lineImageView->frame().maxY() + 15;
  detailButton->setFrame(leftPlace(top));
  // At width 320 the left button covers 15 to 137.5 and this place 152.5 to 275, which leaves 15
  // between them and 15 at the panel's right edge.
  const ui::Rect flowerPlace{detailButton->frame().maxX() + 15, top, (W - 75) / 2, 35};
  homeworkButton->setFrame(flowerPlace);
  sendedFlowerLabel->setFrame(flowerPlace);
  homeworkButton->setHidden(messageModel->sentFlag);
  sendedFlowerLabel->setHidden(!messageModel->sentFlag);
  finishLayout(flowerPlace.maxY());
}

void FinishHomeworkTableViewCell::detailButtonAction() { showDetail(); }

void FinishHomeworkTableViewCell::homeworkButtonAction() {
  // The callbacks keep this model, so the reply updates the homework the flower was sent for even
  // if messageModel is replaced meanwhile.
  auto model = messageModel;
  if (!model) return;
  const ns::Value params = ns::Value::dict({{"sid", std::to_string(model->studentId)},
                                            {"tid", std::to_string(model->teacherId)},
                                            {"hid", model->homeworkId},
                                            {"htype", model->homeworkType}});
  // The completion holds the card until it has run.
  auto self = std::static_pointer_cast<FinishHomeworkTableViewCell>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kSendFlowerPath), params,
      [self, model](const ns::Value& reply) {
        // Any other result leaves the model and the card as they were.
        if (reply["result"].description() != "success") return;
        GlobalUtils::showMessage("送花成功");
        self->logOperation("done_flower");
        model->interactTab = ov::dict::objectForNULLKey(reply, "interactTab").description();
        model->interactDescription =
            ov::dict::objectForNULLKey(reply, "interactDescription").description();
        model->sentFlag = true;
        // Anything but an array becomes an empty one, so the description view is handed an array.
        model->extInfo = reply["extInfo"].isArray() ? reply["extInfo"] : ns::Value::array();
        // With this flag set the base class ignores the model passed in and keeps the one it
        // holds, so the next call just lays the card out again.
        self->isSetMessageModel = true;
        self->setMessageModel(model);
        feed::saveHomeworkId(model->homeworkId);
        // Comes after the layout, when the card's frame already has its new height.
        if (auto d = self->delegate.lock()) d->homeworkCellHeightDidChange(*self);
      },
      [self](const std::string& message) {
        // sentFlag is untouched, so the button stays and the parent can try again.
        GlobalUtils::showMessage(message);
        self->logOperation("done_flowerfail", ns::Value::dict({{"errMsg", message}}));
      });
}
