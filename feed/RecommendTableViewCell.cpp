/*
 * Builds and lays out a recommendation card: time, teacher, text, audio rows, a result or praise
 * summary, and the praise button. The constructor creates the views once, and setMessageModel
 * fills them and stacks them from top to bottom, each placed from the bottom edge of the one
 * before. A tap on the button posts the praise; on success the reply is written into the shared
 * model and the cell runs setMessageModel again with isSetMessageModel set, then tells its
 * delegate that the height may have changed.
 */
#include "feed/RecommendTableViewCell.h"

#include <algorithm>

#include "app/AppConfig.h"
#include "app/Common/ViewCategory.h"
#include "app/GlobalUtils.h"
#include "app/StringCategory.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "feed/FeedStyle.h"
#include "feed/HomeworkDescriptionView.h"
#include "feed/HomeworkDynamicModel.h"
#include "feed/HomeworkTableViewCellDelegate.h"
#include "feed/RadioRecommendView.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "kit/Additions/StringAdditions.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

namespace {

constexpr double kHeaderHeight = 27;

std::shared_ptr<ui::Label> makeLabel(const ui::Font& font, const char* color) {
  auto label = std::make_shared<ui::Label>();
  label->setFont(font);
  label->setTextColor(feed::hexColor(color));
  return label;
}

}  // namespace

// Only the time label and the header parts get their final places here. The rest depends on the
// item and waits for setMessageModel.
RecommendTableViewCell::RecommendTableViewCell(Style style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
  const double W = ui::Screen::main().bounds().width();
  const double cardWidth = W - 30;

  timeLabel = makeLabel(ui::Font::systemFontOfSize(13), "b2b3b8");
  timeLabel->setTextAlignment(ui::TextAlignment::Center);
  timeLabel->setFrame({15, 10, W - 30, 18});
  contentView()->addSubview(timeLabel);

  // With height 0 and clipping on, the card shows nothing until setMessageModel gives it a height.
  cardView = std::make_shared<ui::View>(ui::Rect{15, 38, cardWidth, 0});
  cardView->setBackgroundColor(ui::Color::whiteColor());
  cardView->setClipsToBounds(true);
  contentView()->addSubview(cardView);

  watermark = std::make_shared<ui::ImageView>(ui::Rect{cardWidth - 74, 0, 74, 82});
  watermark->setImage(ui::Image::named("recommend_watermarking"));
  cardView->addSubview(watermark);

  auto icon = std::make_shared<ui::ImageView>(ui::Rect{15, 7, 13, 13});
  icon->setImage(ui::Image::named("recommend_icon"));
  cardView->addSubview(icon);
  headerLabel = makeLabel(ui::Font::systemFontOfSize(15), "5a70d6");
  headerLabel->setText("跟读分享");
  headerLabel->setFrame({33, 0, cardWidth - 48, kHeaderHeight - 1});
  cardView->addSubview(headerLabel);
  auto hairline = std::make_shared<ui::View>(ui::Rect{0, kHeaderHeight - 1, cardWidth, 1});
  hairline->setBackgroundColor(ui::Color::rgb255(230, 230, 230));
  cardView->addSubview(hairline);

  teacherNameLabel = makeLabel(ui::Font::systemFontOfSize(15), "2a2a2a");
  cardView->addSubview(teacherNameLabel);
  contentLabel = makeLabel(ui::Font::systemFontOfSize(15), "2a2a2a");
  contentLabel->setNumberOfLines(0);
  cardView->addSubview(contentLabel);

  radioView = std::make_shared<RadioRecommendView>(ui::Rect{0, 0, cardWidth, 0});
  cardView->addSubview(radioView);

  praiseBox = std::make_shared<ui::View>();
  praiseBox->setBackgroundColor(feed::hexColor("f3f3f7"));
  zanImage = std::make_shared<ui::ImageView>();
  zanImage->setImage(ui::Image::named("zanImg"));
  praiseBox->addSubview(zanImage);
  interactTabLabel =
      makeLabel(ui::Font::boldSystemFontOfSize(feed::kLargeFontSize), "797a7c");
  praiseBox->addSubview(interactTabLabel);
  interactDescriptionLabel =
      makeLabel(ui::Font::systemFontOfSize(feed::kSmallFontSize), "7b8188");
  interactDescriptionLabel->setNumberOfLines(0);
  praiseBox->addSubview(interactDescriptionLabel);
  cardView->addSubview(praiseBox);

  descriptionView = std::make_shared<HomeworkDescriptionView>();
  cardView->addSubview(descriptionView);

  dashedLine = std::make_shared<ui::ImageView>();
  // The image is dereferenced to make it stretchable, so a missing one has to be skipped here.
  if (auto dashed = ui::Image::named("dashed"))
    dashedLine->setImage(dashed->stretchableImageWithLeftCapWidth(40, 8));
  cardView->addSubview(dashedLine);

  praiseButton = std::make_shared<ui::Button>();
  praiseButton->setImage(ui::Image::named("zanIcon"), ui::kControlStateNormal);
  praiseButton->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(feed::kLargeFontSize));
  praiseButton->addTarget(
      this, [this](ui::Control&) { homeworkButtonAction(); }, ui::kControlEventTouchUpInside);
  cardView->addSubview(praiseButton);
}

// Every frame below is computed from the previous view's maxY, so the order of the steps matters:
// moving one up would make it use the position from the last item.
void RecommendTableViewCell::setMessageModel(const std::shared_ptr<HomeworkDynamicModel>& item) {
  // Once the flag is set the argument is ignored and the current model is laid out again.
  if (!isSetMessageModel) messageModel = item;
  // A null item becomes an empty model, so the code below can read it without checks.
  if (!messageModel) messageModel = std::make_shared<HomeworkDynamicModel>();
  const HomeworkDynamicModel& m = *messageModel;
  const double W = ui::Screen::main().bounds().width();
  const double cardWidth = W - 30;
  const ui::Font body = ui::Font::systemFontOfSize(15);

  timeLabel->setText(app::str::formatTimeStame(std::to_string(m.createTime / 1000)));

  if (GlobalUtils::isLegalString(ns::Value(m.teacherName))) {
    teacherNameLabel->setText(m.teacherName);
    teacherNameLabel->setFrame({15, kHeaderHeight + 15, W - 60, 18});
  } else {
    // A missing name collapses its label so that the text moves up: the text starts at 32 without
    // a name and at 65 with one (27 + 15 + 18 + 5).
    teacherNameLabel->setText("");
    teacherNameLabel->setFrame({15, kHeaderHeight, W - 60, 0});
  }
  contentLabel->setText(m.content);
  // The measuring width must equal the label's width, or the lines would wrap differently from the
  // height computed for them. The limit of 100000 leaves the height practically free.
  contentLabel->setFrame({15, teacherNameLabel->frame().maxY() + 5, W - 60,
                          ov::str::qdSizeWithFont(m.content, body, {W - 60, 100000}).height});

  const auto records = m.recommendRecordModels();
  // The view is as high as its rows, for example 138 for three records and 0 for none.
  radioView->setFrame({0, contentLabel->frame().maxY(), cardWidth,
                       RadioRecommendView::kRowHeight * static_cast<double>(records.size())});
  // A refresh after praising skips the rebuild, which would put every row back to play while its
  // audio may still be sounding.
  if (!records.empty() && !isSetMessageModel) radioView->steupVideoUi(messageModel);

  const double resultTop = radioView->frame().maxY() + 15;
  double resultBottom = 0;
  // The results list and the praise summary exclude each other; both branches must set
  // resultBottom, from which everything below is placed.
  if (m.extInfo.isArray() && m.extInfo.count() > 0) {
    descriptionView->setHidden(false);
    descriptionView->setFrame({15, resultTop, W - 60, 100});
    descriptionView->setupResult(m.extInfo);
    praiseBox->setFrame(descriptionView->frame());
    praiseBox->setHidden(true);
    // Read back after setupResult, so a height set by that call is taken into account.
    resultBottom = descriptionView->frame().maxY();
  } else {
    descriptionView->setHidden(true);
    praiseBox->setHidden(false);
    interactTabLabel->setText(m.interactTab);
    interactDescriptionLabel->setText(m.interactDescription);
    // With a description the title takes 15 to 29 and the text starts at 34; at its full height of
    // 42 the box becomes 91 high. Without one the title moves down to 20 and the box is 54 high.
    if (GlobalUtils::isLegalString(ns::Value(m.interactDescription))) {
      interactTabLabel->setFrame({56, 15, W - 126, 14});
      const double h = std::min(
          42.0, ov::str::qdSizeWithFont(m.interactDescription, interactDescriptionLabel->font(),
                                        {W - 126, 42})
                    .height);
      interactDescriptionLabel->setFrame({56, interactTabLabel->frame().maxY() + 5, W - 126, h});
    } else {
      interactTabLabel->setFrame({56, 20, W - 126, 14});
      interactDescriptionLabel->setFrame({56, interactTabLabel->frame().maxY() + 5, W - 126, 0});
    }
    const double boxHeight = interactDescriptionLabel->frame().maxY() + 15;
    praiseBox->setFrame({15, resultTop, W - 60, boxHeight});
    zanImage->setFrame({10, (boxHeight - 36) / 2, 28, 28});
    resultBottom = praiseBox->frame().maxY();
  }

  dashedLine->setFrame({0, resultBottom + 15, cardWidth, 10});
  app::view::setDashedLine(*dashedLine);

  // The button is half of the inner width and sits against the right margin: on a 375 wide screen
  // it is 157.5 wide and starts at 172.5 in a card of 345.
  const double buttonWidth = (W - 60) / 2;
  praiseButton->setFrame(
      {cardWidth - 15 - buttonWidth, dashedLine->frame().maxY() + 15, buttonWidth, 35});
  // Both branches set title, colours and enabled state in full, because the same button serves
  // whichever item the cell is given next.
  if (m.selfPraise) {
    praiseButton->setTitle("已点赞", ui::kControlStateNormal);
    praiseButton->setTitleColor(feed::hexColor("797a7c"), ui::kControlStateNormal);
    praiseButton->setBackgroundColor(feed::hexColor("cfcfd4"));
    praiseButton->setEnabled(false);
  } else {
    praiseButton->setTitle("点赞", ui::kControlStateNormal);
    praiseButton->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
    praiseButton->setBackgroundColor(feed::hexColor("5a70d6"));
    praiseButton->setEnabled(true);
  }

  // The card can only be sized now that the button's place is known, and the cell's own height
  // follows from the card's bottom edge.
  cardView->setFrame({15, timeLabel->frame().maxY() + 10, cardWidth,
                      praiseButton->frame().maxY() + 15});
  ui::Rect f = frame();
  f.size = {W, cardView->frame().maxY()};
  setFrame(f);
}

// Posts the praise for the current item. The model is held by the reply block, while the cell is
// held weakly and may be gone or showing another item when the reply comes.
void RecommendTableViewCell::homeworkButtonAction() {
  auto model = messageModel;
  if (!model) return;
  // The praise is for the child whose feed shows the card: the feed puts
  // that child's id into the item.
  const ns::Value params = ns::Value::dict({{"sid", std::to_string(model->studentId)},
                                            {"hid", model->homeworkId},
                                            {"ht", model->homeworkType}});
  auto weak = std::weak_ptr<ui::View>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kPraisePath), params,
      [weak, model](const ns::Value& reply) {
        // Any result other than "success" leaves the model and the button as they were.
        if (reply["result"].description() != "success") {
          TVorClick::event("hwstatus", "recom_like_fail");
          return;
        }
        GlobalUtils::showMessage("点赞成功");
        TVorClick::event("hwstatus", "recom_like");
        // The model is updated before the cell is checked, so the praise is kept in the item even
        // when this cell no longer shows it.
        model->selfPraise = true;
        model->interactTab = ov::dict::objectForNULLKey(reply, "interactTab").description();
        model->interactDescription =
            ov::dict::objectForNULLKey(reply, "interactDescription").description();
        auto self = std::static_pointer_cast<RecommendTableViewCell>(weak.lock());
        // A cell that has since received another item must not be painted with this reply.
        if (!self || self->messageModel != model) return;
        self->praiseButton->setTitle("已点赞", ui::kControlStateNormal);
        self->praiseButton->setTitleColor(feed::hexColor("797a7c"), ui::kControlStateNormal);
        // Set before the call so that the layout pass keeps the current model and leaves the audio
        // rows alone.
        self->isSetMessageModel = true;
        self->setMessageModel(model);
        // The summary's new height: the feed lays the row out again.
        if (auto d = self->delegate.lock()) d->homeworkCellHeightDidChange(*self);
      },
      [](const std::string& message) {
        GlobalUtils::showMessage(message);
        TVorClick::event("hwstatus", "recom_like_fail", ns::Value::dict({{"errMsg", message}}));
      });
}
