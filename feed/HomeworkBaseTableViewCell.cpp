/*
 * Provides the common frame of the homework cards: a time label above a white panel with header,
 * teacher's words, description and divider. A subclass calls setMessageModel() first, then puts
 * its own controls below the common ones using placeDivider() and the place helpers. It ends with
 * finishLayout(), which sizes the panel and the cell, so the cell's height is not right before
 * that call. Positions inside the panel are relative to viewContent. Taps and log events draw on
 * messageModel, buttonUrl and the weakly held delegate.
 */
#include "feed/HomeworkBaseTableViewCell.h"

#include <cctype>

#include "app/Common/ViewCategory.h"
#include "app/GlobalUtils.h"
#include "app/StringCategory.h"
#include "app/TVorClick.h"
#include "feed/FeedStyle.h"
#include "feed/HomeworkDescriptionView.h"
#include "feed/HomeworkDynamicModel.h"
#include "feed/HomeworkHeaderView.h"
#include "feed/HomeworkTableViewCellDelegate.h"
#include "kit/Additions/StringAdditions.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

namespace {
double screenWidth() { return ui::Screen::main().bounds().width(); }
}  // namespace

HomeworkBaseTableViewCell::HomeworkBaseTableViewCell(Style style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
  const double W = screenWidth();
  setBackgroundColor(ui::Color::clearColor());
  setClipsToBounds(true);

  labelCreateTime = std::make_shared<ui::Label>(ui::Rect{15, 10, W - 30, 18});
  labelCreateTime->setTextAlignment(ui::TextAlignment::Center);
  labelCreateTime->setTextColor(feed::hexColor("b2b3b8"));
  labelCreateTime->setFont(ui::Font::systemFontOfSize(19.5 / 1.4));
  contentView()->addSubview(labelCreateTime);

  // The time label ends at 28, so 38 leaves the same gap of 10 that finishLayout() uses. The
  // height stays 0 until then.
  viewContent = std::make_shared<ui::View>(ui::Rect{15, 38, W - 30, 0});
  viewContent->setBackgroundColor(ui::Color::whiteColor());
  contentView()->addSubview(viewContent);

  headerView = std::make_shared<HomeworkHeaderView>(W - 30);
  viewContent->addSubview(headerView);

  teacherNameLabel = std::make_shared<ui::Label>();
  teacherSayContentLabel = std::make_shared<ui::Label>();
  teacherSayContentLabel->setNumberOfLines(0);
  for (const auto& l : {teacherNameLabel, teacherSayContentLabel}) {
    l->setTextColor(feed::hexColor("2a2a2a"));
    l->setFont(ui::Font::systemFontOfSize(15));
    viewContent->addSubview(l);
  }

  // Added before the description view, so this grey background lies behind it.
  innerContentView = std::make_shared<ui::View>();
  innerContentView->setBackgroundColor(feed::hexColor("f3f3f7"));
  viewContent->addSubview(innerContentView);
  homeworkDescriptionView = std::make_shared<HomeworkDescriptionView>();
  viewContent->addSubview(homeworkDescriptionView);

  lineImageView = std::make_shared<ui::ImageView>();
  if (auto dashed = ui::Image::named("dashed"))
    lineImageView->setImage(dashed->stretchableImageWithLeftCapWidth(40, 8));
  viewContent->addSubview(lineImageView);

  // Sits in the panel's top right corner: at width 320 it covers 216 to 290 of a panel 290 wide.
  watermarking = std::make_shared<ui::ImageView>(ui::Rect{W - 30 - 74, 0, 74, 82});
  watermarking->setImage(ui::Image::named("test_watermarking"));
  watermarking->setHidden(true);
  viewContent->addSubview(watermarking);
}

// The match is case-sensitive and accepts the word anywhere in the type. Without a model the
// answer is false.
bool HomeworkBaseTableViewCell::typeContains(const char* word) const {
  return messageModel && messageModel->homeworkType.find(word) != std::string::npos;
}

void HomeworkBaseTableViewCell::setMessageModel(const std::shared_ptr<HomeworkDynamicModel>& model) {
  // Once isSetMessageModel is true the card keeps its present model and the argument is ignored.
  if (!isSetMessageModel) messageModel = model;
  // A missing model becomes an empty one, so the code below and in subclasses can use messageModel
  // without a test.
  if (!messageModel) messageModel = std::make_shared<HomeworkDynamicModel>();
  const HomeworkDynamicModel& m = *messageModel;
  const double W = screenWidth();

  labelCreateTime->setText(app::str::formatTimeStame(std::to_string(m.createTime / 1000)));
  headerView->setViewCont(m);

  const bool named = GlobalUtils::isLegalString(ns::Value(m.teacherName));
  teacherNameLabel->setText(named ? m.teacherName : "");
  // Without a usable name the line shrinks to nothing and the content moves up: it starts 38 below
  // the header with a name and 20 below without.
  teacherNameLabel->setFrame({15, HomeworkHeaderView::kHeight + 15, W - 60, named ? 18.0 : 0.0});

  teacherSayContentLabel->setText(m.content);
  // The text is measured wrapped at the label's width, with 100000 as a height it will hardly
  // reach, so the label fits all its lines.
  teacherSayContentLabel->setFrame(
      {15, teacherNameLabel->frame().maxY() + 5, W - 60,
       ov::str::qdSizeWithFont(m.content, teacherSayContentLabel->font(), {W - 60, 100000})
           .height});

  homeworkDescriptionView->setFrame({15, teacherSayContentLabel->frame().maxY() + 15, W - 60, 0});
  homeworkDescriptionView->setupResult(m.extInfo);
  // Undoes the clipping a collapsed quiz may have left on a reused cell; it is turned on again
  // below when needed.
  innerContentView->setClipsToBounds(false);
  innerContentView->setFrame(homeworkDescriptionView->frame());

  watermarking->setHidden(!typeContains("QUIZ"));
  if (collapsedQuiz()) {
    // With no height and clipping on, nothing placed inside the grey area can be seen.
    innerContentView->setClipsToBounds(true);
    innerContentView->setFrame({15, teacherSayContentLabel->frame().maxY(), W - 60, 0});
  }
}

void HomeworkBaseTableViewCell::placeDivider(double top) {
  lineImageView->setFrame({0, top, screenWidth() - 30, 10});
  app::view::setDashedLine(*lineImageView);
}

// The argument is the lower edge of the last control inside the panel. With 375 the panel becomes
// 390 high, and starting at 38 it gives a cell 428 high.
void HomeworkBaseTableViewCell::finishLayout(double bottom) {
  placePanel(labelCreateTime->frame().maxY() + 10, bottom + 15);
}

void HomeworkBaseTableViewCell::placePanel(double top, double height) {
  const double W = screenWidth();
  viewContent->setFrame({15, top, W - 30, height});
  // The cell keeps its origin, which belongs to the table; its size alone follows the panel.
  ui::Rect f = frame();
  f.size = {W, viewContent->frame().maxY()};
  setFrame(f);
}

void HomeworkBaseTableViewCell::setHeaderText(const std::string& text, const ui::Rect& frame) {
  auto& label = *headerView->labelMsgTag;
  label.setText(text);
  label.setFrame(frame);
  label.setFont(ui::Font::systemFontOfSize(feed::kHeaderFontSize));
  label.setTextColor(feed::hexColor("5a70d6"));
  label.setTextAlignment(ui::TextAlignment::Left);
}

// The id is joined with "&", so buttonUrl must already contain a query: "a.vpage?x=1" for child 7
// gives "a.vpage?x=1&sid=7". Without a model the id is 0.
std::string HomeworkBaseTableViewCell::childLink() const {
  return buttonUrl + "&sid=" + std::to_string(messageModel ? messageModel->studentId : 0);
}

// Type "QUIZ" with suffix "done_flower" is logged as "quiz_done_flower". Extra data goes along if
// it is a dictionary and is dropped otherwise.
void HomeworkBaseTableViewCell::logOperation(const std::string& suffix,
                                             const ns::Value& htmlF) const {
  std::string type = messageModel ? messageModel->homeworkType : "";
  // tolower() is undefined for negative values, hence the cast to unsigned char.
  for (char& ch : type)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (htmlF.isDictionary())
    TVorClick::event("hwstatus", type + "_" + suffix, htmlF);
  else
    TVorClick::event("hwstatus", type + "_" + suffix);
}

void HomeworkBaseTableViewCell::showDetail() const {
  // The delegate is held weakly, so a tap after it has gone does nothing.
  if (auto d = delegate.lock()) d->showHomeworkdetail(buttonUrl);
}

void HomeworkBaseTableViewCell::onTap(ui::Button& button, std::function<void()> action) {
  button.addTarget(this, [action = std::move(action)](ui::Control&) { action(); },
                   ui::kControlEventTouchUpInside);
}

// The button comes back without title or frame and outside any view; the caller supplies all
// three. The same holds for outlinedButton().
std::shared_ptr<ui::Button> HomeworkBaseTableViewCell::filledButton(const char* colour,
                                                                    bool boldTitle) {
  auto b = std::make_shared<ui::Button>();
  b->setBackgroundColor(feed::hexColor(colour));
  b->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
  b->titleLabel()->setFont(boldTitle ? ui::Font::boldSystemFontOfSize(feed::kLargeFontSize)
                                     : ui::Font::systemFontOfSize(feed::kLargeFontSize));
  return b;
}

std::shared_ptr<ui::Button> HomeworkBaseTableViewCell::outlinedButton() {
  auto b = std::make_shared<ui::Button>();
  b->setTitleColor(feed::hexColor("5a70d6"), ui::kControlStateNormal);
  b->titleLabel()->setFont(ui::Font::systemFontOfSize(feed::kLargeFontSize));
  b->layer().borderWidth = 1;
  b->layer().borderColor = feed::hexColor("5a70d6");
  return b;
}

// At width 320 this covers 15 to 137.5 of the panel.
ui::Rect HomeworkBaseTableViewCell::leftPlace(double top) {
  return {15, top, (screenWidth() - 75) / 2, 35};
}

// Half the inner width, a little wider than leftPlace(): at width 320 it covers 145 to 275, which
// leaves a gap of 7.5 between the two.
ui::Rect HomeworkBaseTableViewCell::rightPlace(double top) {
  const double W = screenWidth();
  return {(W - 60) / 2 + 15, top, (W - 60) / 2, 35};
}
