/*
 * Shows one notice in a row whose geometry was computed beforehand by MsgModelFrame. The
 * constructor builds the view tree once, without frames; setMessageFrame then places and fills it,
 * and runs again when the cell is reused. The cell measures nothing itself, so its fonts and
 * nesting must agree with the rectangles it is given.
 */
#include "feed/MsgTableViewCell.h"

#include "app/DateCategory.h"
#include "feed/FeedStyle.h"
#include "platform/services/ImageDownloader.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

namespace {

std::shared_ptr<ui::Label> label(const ui::Color& color, ui::TextAlignment alignment) {
  auto l = std::make_shared<ui::Label>();
  // This is the font size the content was measured with; a larger one here would no longer fit the
  // computed height.
  l->setFont(ui::Font::systemFontOfSize(MsgModelFrame::kContentFontSize));
  l->setTextColor(color);
  l->setTextAlignment(alignment);
  return l;
}

}  // namespace

MsgTableViewCell::MsgTableViewCell(std::string reuseIdentifier)
    : ui::TableViewCell(Style::Default, std::move(reuseIdentifier)) {
  selectionStyle = SelectionStyle::None;
  contentBox = std::make_shared<ui::View>();
  contentBox->setBackgroundColor(ui::Color::rgb255(240, 240, 242));
  contentView()->addSubview(contentBox);

  headerView = std::make_shared<ui::View>();
  headerView->setBackgroundColor(feed::hexColor("5a70d6"));
  contentBox->addSubview(headerView);
  tagLabel = label(ui::Color::whiteColor(), ui::TextAlignment::Left);
  // The header's labels are its children, so their rectangles are relative to the header and not
  // to the box.
  headerView->addSubview(tagLabel);
  createTimeLabel = label(ui::Color::whiteColor(), ui::TextAlignment::Right);
  headerView->addSubview(createTimeLabel);

  pictureView = std::make_shared<ui::ImageView>();
  contentBox->addSubview(pictureView);

  contentLabel = label(feed::hexColor("3b3e47"), ui::TextAlignment::Left);
  // Zero lifts the line limit, which the measured height of wrapped text relies on.
  contentLabel->setNumberOfLines(0);
  contentBox->addSubview(contentLabel);
  teacherNameLabel = label(feed::hexColor("3b3e47"), ui::TextAlignment::Right);
  contentBox->addSubview(teacherNameLabel);

  msgDetailView = std::make_shared<ui::View>();
  msgDetailView->setBackgroundColor(feed::hexColor("e5e5e8"));
  contentBox->addSubview(msgDetailView);
  detailLabel = label(feed::hexColor("5a70d6"), ui::TextAlignment::Center);
  detailLabel->setText(kDetailText);
  msgDetailView->addSubview(detailLabel);
}

std::string MsgTableViewCell::timeText(const std::string& milliseconds) {
  return app::date::fullStyleDateTime(
      app::date::dateFromMilliSecond(ns::textLongLongValue(milliseconds)));
}

void MsgTableViewCell::setMessageFrame(std::shared_ptr<MsgModelFrame> frame) {
  // The frame is kept for as long as it is shown, and the references below point into it.
  messageFrame = std::move(frame);
  if (!messageFrame || !messageFrame->message)
    return;
  const MsgModelFrame& f = *messageFrame;
  const messageModel& m = *f.message;

  contentBox->setFrame(f.rectContentView);
  setFrame(f.rectContentView);

  headerView->setFrame(f.rectHeaderView);
  tagLabel->setFrame(f.rectTagLabel);
  // Every text is written even when unset, so a reused cell keeps nothing of its former notice.
  tagLabel->setText(m.strTag.value_or(""));
  createTimeLabel->setFrame(f.rectCreateTimeLabel);
  createTimeLabel->setText(timeText(m.strCreateTime.value_or("")));

  pictureView->setFrame(f.rectImageView);
  // Without a picture address the frame set above has zero height, so the picture takes no room.
  svc::ImageDownloader::shared().setImageWithURL(pictureView, m.strImageUrl.value_or(""));

  contentLabel->setFrame(f.rectContentLabel);
  contentLabel->setText(m.strContent.value_or(""));

  teacherNameLabel->setFrame(f.rectTeacherLabel);
  teacherNameLabel->setText(m.strSenderName.value_or(""));
  // The layout gives this label a height of 30 or 0, so the limit of 5 hides it exactly when there
  // is no sender.
  teacherNameLabel->setHidden(f.rectTeacherLabel.height() < 5);

  msgDetailView->setFrame(f.rectDetailView);
  // The origin is zero because the label lies inside msgDetailView. Its text is fixed in the
  // constructor, so only its size follows the notice: 30 high with a link, zero without.
  detailLabel->setFrame({0, 0, f.rectDetailView.width(), f.rectDetailView.height()});
}
