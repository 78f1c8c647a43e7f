/*
 * Builds the notice panel, loads its notices and keeps its height in line with them. initWithFrame
 * creates the views and starts loadData, whose answer goes to replyArrived or requestFailed; both
 * end in refreshView, which stacks the footer under the table and resizes the panel. dataArray is
 * the shared state: it gives the row count, the row contents and the unfolded height. Folding
 * changes only frames and the fold state, never dataArray, so unfolding can lay the panel out
 * again without a request. Callbacks hold the panel weakly and do nothing to it once it is gone.
 */
#include "chat/NotifyView.h"

#include <cstdio>

#include "app/AppConfig.h"
#include "app/Common/LabelCategory.h"
#include "app/GlobalUtils.h"
#include "app/LocalGlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "chat/ChatNotifications.h"
#include "chat/ChatStyle.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "kit/Additions/NotificationAdditions.h"
#include "kit/Debug/OVSystemLog.h"
#include "platform/services/ImageDownloader.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

namespace {

constexpr const char* kNotifyCellIdentifier = "messageCell";
constexpr const char* kLogSender = "NotifyView";
// About 13.93 points.
constexpr double kLinkFontSize = 195.0 / 14;

// The notice style of the rows: 15 px in #565c6f.
ns::Value noticeStyle() {
  return ns::Value::dict({{"fontSize", "28"}, {"color", "565c6f"}, {"weight", "normal"}});
}

std::shared_ptr<ui::Label> linkLabel(const ui::Rect& frame, const std::string& text) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setText(text);
  label->setTextColor(chat::hexColor("f6a456"));
  label->setFont(ui::Font::systemFontOfSize(kLinkFontSize));
  return label;
}

// Runs the panel's action on a tap while the panel lives.
void onTap(ui::Button& button, std::weak_ptr<NotifyView> weak, void (NotifyView::*action)()) {
  // The panel owns its buttons, so the action captures it weakly; a strong capture would be a
  // cycle. The lock also keeps the panel alive while the action runs.
  button.addTarget(
      &button,
      [weak, action](ui::Control&) {
        if (auto panel = weak.lock())
          (panel.get()->*action)();
      },
      ui::kControlEventTouchUpInside);
}

}  // namespace

std::shared_ptr<NotifyView> NotifyView::initWithFrame(const ui::Rect& frame,
                                                      const std::string& groupId) {
  auto view = std::make_shared<NotifyView>(frame);
  // Has to be set before initViewWith, which ends by sending a request with this id.
  view->groupId = groupId;
  view->initViewWith(frame);
  return view;
}

NotifyView::NotifyView(const ui::Rect& frame) : ui::View(frame) {}

void NotifyView::initViewWith(const ui::Rect& frame) {
  const double W = frame.width();
  setBackgroundColor(chat::hexColor("f9f1d4"));
  // shared_from_this needs an owning shared_ptr, so this setup runs from initWithFrame after
  // make_shared and not in the constructor.
  auto self = std::static_pointer_cast<NotifyView>(shared_from_this());
  std::weak_ptr<NotifyView> weak = self;

  myTableView = std::make_shared<ui::TableView>(ui::Rect{0, 0, W, 0}, ui::TableView::Style::Plain);
  myTableView->separatorStyle = ui::TableView::SeparatorStyle::SingleLine;
  myTableView->separatorColor = chat::hexColor("f3d799");
  myTableView->setBackgroundColor(ui::Color::clearColor());
  myTableView->setBackgroundView(nullptr);
  myTableView->scrollEnabled = false;
  // Folding shrinks the table to height 0; clipping keeps its rows from being drawn outside that
  // frame, over the footer.
  myTableView->setClipsToBounds(true);
  myTableView->sectionHeaderHeight = 0;
  myTableView->sectionFooterHeight = 0;
  myTableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  myTableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  addSubview(myTableView);

  footerView =
      std::make_shared<ui::View>(ui::Rect{0, myTableView->frame().maxY(), W, kFooterHeight});
  addSubview(footerView);

  showButton = std::make_shared<ui::Button>(ui::Rect{10, 0, 80, kFooterHeight});
  showImageView = std::make_shared<ui::ImageView>(ui::Rect{0, 10.5, 19, 19});
  showText = linkLabel({24, 0, 50, kFooterHeight}, kFoldText);
  showButton->addSubview(showImageView);
  showButton->addSubview(showText);
  onTap(*showButton, weak, &NotifyView::showOrHiddenAction);
  footerView->addSubview(showButton);
  // Needs showText and showImageView, so it can run only after both are created.
  setFoldState(true);

  // At a width of 375 the button spans 155 to 365. Its text ends at 200 and the arrow fills 205 to
  // 210, so the arrow stops 10 points before the panel's right edge.
  notifyNumButton = std::make_shared<ui::Button>(ui::Rect{W - 220, 0, 210, kFooterHeight});
  notifyNumText = linkLabel({0, 0, 200, kFooterHeight}, kAllActivitiesText);
  notifyNumText->setTextAlignment(ui::TextAlignment::Right);
  auto arrow = std::make_shared<ui::ImageView>(ui::Rect{205, 15, 5, 10});
  arrow->setImage(ui::Image::named("notify_arrow"));
  notifyNumButton->addSubview(notifyNumText);
  notifyNumButton->addSubview(arrow);
  onTap(*notifyNumButton, weak, &NotifyView::showAllHomeworkDynamic);
  footerView->addSubview(notifyNumButton);

  loadData();
}

// The label names what a tap will do, not the current state: "收起" (fold) while unfolded, "展开"
// (unfold) while folded. Frames are not touched here, so callers must change the layout
// separately.
void NotifyView::setFoldState(bool unfolded) {
  isShowNotifyView = unfolded;
  showText->setText(unfolded ? kFoldText : kUnfoldText);
  showImageView->setImage(ui::Image::named(unfolded ? kFoldImage : kUnfoldImage));
}

void NotifyView::reloadData() {
  loadData();
  // Changes only the flag, text and icon; a folded panel gets its full height back when the
  // request ends and refreshView runs.
  setFoldState(true);
}

void NotifyView::loadData() {
  const ns::Value params = ns::Value::dict(
      {{"quil_lon_group_id", groupId}, {"sid", LocalGlobalUtils::getCurrentChildrenId()}});
  GlobalUtils::showWithStatus(kLoadingText);
  // The request may outlive the panel. Both callbacks dismiss the loading indicator before they
  // check the panel, so it goes away even if the panel has been released.
  std::weak_ptr<NotifyView> weak = std::static_pointer_cast<NotifyView>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kPath), params,
      [weak](const ns::Value& reply) {
        GlobalUtils::dismiss();
        if (auto panel = weak.lock())
          panel->replyArrived(reply);
      },
      [weak](const std::string& message) {
        GlobalUtils::dismiss();
        if (auto panel = weak.lock())
          panel->requestFailed(message);
      });
}

void NotifyView::replyArrived(const ns::Value& reply) {
  // Starts from an empty list, so notices are replaced and not added to those of an earlier reply.
  dataArray = ns::Value::array();
  // Anything but a list of notices counts as none; so does an entry that is
  // not a notice dictionary.
  const ns::Value& list = reply["top_notice_list"];
  if (list.isArray())
    for (const ns::Value& notice : list.items())
      if (notice.isDictionary())
        dataArray.push(notice);
  // A later reply with notices brings the fold control back.
  showButton->setHidden(dataArray.count() == 0);
  // A reply without this key resets the id to 0, so the link does not keep the pupil of an earlier
  // reply.
  studentIdDynamic = ov::dict::longLongValueForKey(reply, "student_id_dynamic", 0);
  notifyNumText->setText(
      notifyNumTextFor(ov::dict::longLongValueForKey(reply, "today_dynamic_count", 0)));
  // Observers get the whole reply, not just the student id.
  ov::postNotification(kStudentIdInGroupNotification, reply);
  // The new rows are loaded before refreshView derives the table height from the same dataArray.
  myTableView->reloadData();
  refreshView();
  TVorClick::event("communi", "class_chat_top_notify_success");
}

void NotifyView::requestFailed(const std::string& message) {
  GlobalUtils::showMessage(message);
  // dataArray is left as it was, so after a failure the panel is laid out for the notices of the
  // last successful reply, or as the bare footer if there was none.
  refreshView();
  TVorClick::event("communi", "class_chat_top_notify_error");
}

std::string NotifyView::notifyNumTextFor(int64_t todayDynamicCount) {
  // Zero, a missing count and a negative one all give the general text; 5 gives "查看今日5条动态".
  if (todayDynamicCount <= 0)
    return kAllActivitiesText;
  // Large enough for any count: 21 bytes of UTF-8 text, at most 19 digits and the terminator make
  // 41.
  char text[64];
  std::snprintf(text, sizeof text, "查看今日%lld条动态", static_cast<long long>(todayDynamicCount));
  return text;
}

void NotifyView::refreshView() {
  const double W = frame().width();
  // The table is as tall as all its rows, which is why it needs no scrolling. Three notices give a
  // table of 150, a footer at y 150 and a panel of 190; none gives just the footer's 40.
  myTableView->setFrame({0, 0, W, static_cast<double>(dataArray.count()) * kRowHeight});
  footerView->setFrame({0, myTableView->frame().maxY(), W, kFooterHeight});
  const ui::Rect f = frame();
  // Only the height changes; position and width are kept.
  setFrame({f.x(), f.y(), W, myTableView->frame().height() + kFooterHeight});
}

void NotifyView::showOrHiddenAction() {
  std::weak_ptr<NotifyView> weak = std::static_pointer_cast<NotifyView>(shared_from_this());
  // Captured once so that both blocks work from the state at the tap; the flag itself changes only
  // in the completion block.
  const bool unfolded = isShowNotifyView;
  ui::View::transitionWithView(
      myTableView, kFoldDuration, ui::kAnimationOptionNone,
      [weak, unfolded] {
        auto panel = weak.lock();
        if (!panel)
          return;
        OVSystemLog::shared().append(kLogSender, "动画开始执行前的位置");
        if (unfolded) {
          const double W = panel->frame().width();
          // Folded layout: the table has no height, the footer moves to the top and the panel
          // shrinks to the footer's 40 points. The notices stay in dataArray for refreshView to
          // restore.
          panel->myTableView->setFrame({0, 0, W, 0});
          panel->footerView->setFrame({0, 0, W, kFooterHeight});
          const ui::Rect f = panel->frame();
          panel->setFrame({f.x(), f.y(), W, kFooterHeight});
        } else {
          panel->refreshView();
        }
      },
      [weak, unfolded](bool) {
        OVSystemLog::shared().append(kLogSender, "动画执行完毕");
        // Text and icon switch only after the animation, so they keep their old look while the
        // panel moves.
        if (auto panel = weak.lock())
          panel->setFoldState(!unfolded);
      });
}

void NotifyView::showAllHomeworkDynamic() {
  // The id is 0 until a successful reply has supplied one.
  if (auto d = delegate.lock())
    d->showAllHomeworkDynamic(studentIdDynamic);
}

int64_t NotifyView::tableViewNumberOfRowsInSection(ui::TableView&, int64_t) {
  return static_cast<int64_t>(dataArray.count());
}

std::shared_ptr<ui::TableViewCell> NotifyView::tableViewCellForRowAtIndexPath(
    ui::TableView& table,
    const ui::IndexPath& ip) {
  // Positions on the right derive from the table's width: at 375 the text spans 50 to 353 and the
  // arrow 360 to 367.
  const double W = table.frame().width();
  const ns::Value& notice = dataArray.at(static_cast<size_t>(ip.row));
  // Built anew for every row: the rows are few and never scroll.
  auto cell =
      std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, kNotifyCellIdentifier);
  cell->selectionStyle = ui::TableViewCell::SelectionStyle::None;
  cell->setBackgroundColor(ui::Color::clearColor());
  cell->backgroundView = nullptr;
  cell->separatorInset = {0, 0, 0, 0};

  auto icon = std::make_shared<ui::ImageView>(ui::Rect{10, 7, 35, 35});
  // The teacher avatar is the placeholder passed along with the notice's icon.
  svc::ImageDownloader::shared().setImageWithURL(
      icon, ov::dict::objectForNULLKey(notice, "top_notice_icon").description(),
      ui::Image::named("avatar_teacher_default"));
  cell->contentView()->addSubview(icon);

  auto content = std::make_shared<ui::Label>(ui::Rect{50, 0, W - 72, kRowHeight});
  app::label::parseHtml(*content, ov::dict::objectForNULLKey(notice, "top_notice_content"),
                        noticeStyle());
  cell->contentView()->addSubview(content);

  auto arrow = std::make_shared<ui::ImageView>(ui::Rect{W - 15, 19, 7, 12});
  arrow->setImage(ui::Image::named("uc_next_gray.png"));
  cell->contentView()->addSubview(arrow);
  return cell;
}

void NotifyView::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
  // The tap is counted whether or not a delegate is still there to handle it.
  TVorClick::event("communi", "class_chat_top_notify_click");
  if (auto d = delegate.lock())
    d->listCellDidSelect(ip.section, ip.row, dataArray.at(static_cast<size_t>(ip.row)));
}
