/*
 * Shows one audio row per recommended pupil and drives the shared player from them. A tap stores
 * the row in currentChildrenIndex and hands that record's queue to NativePlayer. The visible
 * control then changes through the player's status notifications, which handleNotification applies
 * to the stored row. The row's index is also its control's tag and its place in records_ and the
 * three control lists, so these must be built together and in the same order.
 */
#include "feed/RadioRecommendView.h"

#include "app/Common/ViewCategory.h"
#include "app/GlobalUtils.h"
#include "app/RotatingView.h"
#include "app/TVorClick.h"
#include "feed/FeedStyle.h"
#include "feed/HomeworkDynamicModel.h"
#include "feed/NativePlayer.h"
#include "feed/RecommendRecordsModel.h"
#include "platform/dispatch/Queue.h"
#include "platform/services/ImageDownloader.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

RadioRecommendView::RadioRecommendView(const ui::Rect& frame) : ui::View(frame) {
  observeNotification(kPlayStatusNotification);
}

RadioRecommendView::~RadioRecommendView() { unobserveAllNotifications(); }

// Replaces all rows with those of the item; a null item leaves the view without rows. The view
// must already be owned by a shared_ptr, because shared_from_this is used below.
void RadioRecommendView::steupVideoUi(const std::shared_ptr<HomeworkDynamicModel>& item) {
  messageModel = item;
  for (const auto& v : rowViews_)
    v->removeFromSuperview();
  rowViews_.clear();
  playerButtonArrays.clear();
  pauseButtonArrays.clear();
  loadButtonArrays.clear();
  records_ = item ? item->recommendRecordModels() : decltype(records_){};

  const double width = frame().width();
  std::weak_ptr<RadioRecommendView> weak =
      std::static_pointer_cast<RadioRecommendView>(shared_from_this());
  for (size_t i = 0; i < records_.size(); ++i) {
    const auto& record = records_[i];
    const auto tag = static_cast<int64_t>(i);
    // Rows are 46 apart starting at 15, so the avatars of rows 0, 1 and 2 sit at y 15, 61 and 107.
    auto avatar = std::make_shared<ui::ImageView>(
        ui::Rect{(width - 182) / 2, 15 + kRowHeight * static_cast<double>(i), 36, 36});
    app::view::setRoundImage(*avatar);
    avatar->layer().borderWidth = 2;
    avatar->layer().borderColor = ui::Color::blackColor().withAlpha(0.1);
    svc::ImageDownloader::shared().setImageWithURL(avatar, record->imgUrl,
                                                   ui::Image::named("avatar_small.png"));

    auto name = std::make_shared<ui::Label>(
        ui::Rect{avatar->frame().maxX() + 10, avatar->frame().minY(), 60, 36});
    name->setText(record->studentName);
    name->setFont(ui::Font::systemFontOfSize(feed::kLargeFontSize));
    name->setTextColor(feed::hexColor("797a7c"));

    // Play, pause and loading share this rectangle, which is why only one may be visible. Its
    // height of 32 with an offset of 2 centres it on the 36-high avatar.
    const ui::Rect spot{name->frame().maxX() + 10, avatar->frame().minY() + 2, 93, 32};
    using Action = void (RadioRecommendView::*)(const ui::Control&);
    auto makeButton = [&](const char* icon, Action action) {
      auto b = std::make_shared<ui::Button>(spot);
      b->setBackgroundImage(ui::Image::named("playerBg"), ui::kControlStateNormal);
      b->setImage(ui::Image::named(icon), ui::kControlStateNormal);
      b->setTag(tag);
      // The weak reference lets a tap that arrives after the view is gone do nothing.
      b->addTarget(
          this,
          [weak, action](ui::Control& c) {
            if (auto self = weak.lock()) (self.get()->*action)(c);
          },
          ui::kControlEventTouchUpInside);
      return b;
    };
    auto play = makeButton("playerBtn", &RadioRecommendView::playAudio);
    auto pause = makeButton("pauseIcon", &RadioRecommendView::pauseAudio);
    pause->setHidden(true);
    auto loading = std::make_shared<RotatingView>(spot);
    auto spinner = std::make_shared<ui::ImageView>(ui::Rect{0, 0, spot.width(), spot.height()});
    spinner->setImage(ui::Image::named("playerLoading"));
    loading->addSubview(spinner);
    loading->setTag(tag);
    loading->setHidden(true);

    // Each view is also remembered in rowViews_, since that list is what the next build removes
    // from the view.
    for (const std::shared_ptr<ui::View>& v :
         {std::shared_ptr<ui::View>(avatar), std::shared_ptr<ui::View>(name),
          std::shared_ptr<ui::View>(play), std::shared_ptr<ui::View>(pause),
          std::shared_ptr<ui::View>(loading)}) {
      addSubview(v);
      rowViews_.push_back(v);
    }
    playerButtonArrays.push_back(play);
    pauseButtonArrays.push_back(pause);
    loadButtonArrays.push_back(loading);
  }
}

// Makes exactly one control of the row visible. A row outside the lists is ignored, which covers a
// late status after a rebuild with fewer rows.
void RadioRecommendView::show(size_t row, Control control) {
  if (row >= playerButtonArrays.size()) return;
  playerButtonArrays[row]->setHidden(control != Control::Play);
  pauseButtonArrays[row]->setHidden(control != Control::Pause);
  loadButtonArrays[row]->setHidden(control != Control::Loading);
}

// All rows go back to play first, because the one shared player can sound for a single row. The
// tapped row changes when the player reports its status.
void RadioRecommendView::playAudio(const ui::Control& sender) {
  for (size_t row = 0; row < playerButtonArrays.size(); ++row)
    show(row, Control::Play);
  currentChildrenIndex = sender.tag();
  if (currentChildrenIndex < 0 || static_cast<size_t>(currentChildrenIndex) >= records_.size())
    return;
  const auto& record = records_[static_cast<size_t>(currentChildrenIndex)];
  auto player = NativePlayer::sharePlayer();
  if (record->voices.isArray() && record->voices.count() > 0) {
    // voiceQueue() returns the same object each time, so a second tap on a paused record leaves
    // the queue untouched and playAudio resumes it. Another record's queue stops the old one and
    // starts at entry 0.
    player->setAudios(record->voiceQueue());
    player->playAudio();
    TVorClick::event("hwstatus", "recom_play");
  } else {
    GlobalUtils::showMessage("没有音频文件");
    TVorClick::event("hwstatus", "recom_play_fail");
    // stopAll posts no status, so the reset at the top is what leaves the rows showing play.
    player->stopAll();
  }
}

void RadioRecommendView::pauseAudio(const ui::Control& sender) {
  currentChildrenIndex = sender.tag();
  if (currentChildrenIndex < 0 || static_cast<size_t>(currentChildrenIndex) >= records_.size())
    return;
  auto player = NativePlayer::sharePlayer();
  // Normally this is the current queue and nothing changes. If the player has moved on to another
  // queue, it is stopped and its URL cleared, so the pause that follows leaves nothing to resume.
  player->setAudios(records_[static_cast<size_t>(currentChildrenIndex)]->voiceQueue());
  player->pauseAll();
}

void RadioRecommendView::handleNotification(const ns::Notification& notification) {
  if (!ov::isKindOf(notification, kPlayStatusNotification)) return;
  const std::string status = notification.object["status"].description();
  std::weak_ptr<RadioRecommendView> weak =
      std::static_pointer_cast<RadioRecommendView>(shared_from_this());
  dispatch::onMain([weak, status] {
    auto self = weak.lock();
    // The row is read when the block runs, not when the status was posted, so a tap in between
    // redirects the status to the newer row.
    if (!self || self->currentChildrenIndex < 0) return;
    const auto row = static_cast<size_t>(self->currentChildrenIndex);
    // "downloaded" shows play until "playing" follows, so a file that cannot be opened leaves the
    // row ready for another tap. The player posts the download statuses for entry 0 only; while a
    // later entry downloads, the row keeps its pause control.
    if (status == "finish" || status == "pause" || status == "downloaded")
      self->show(row, Control::Play);
    else if (status == "startDownload")
      self->show(row, Control::Loading);
    else if (status == "playing")
      self->show(row, Control::Pause);
  });
}
