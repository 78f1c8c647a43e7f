/*
 * Loads notices page by page and shows them in a grouped table. headAction and footAction both
 * lead to getData, whose answer ends in replyArrived or requestFailed; these pass a batch to
 * analysisData, which updates the rows, the page number and the pull controls. The table then
 * reads dataRectArry, where the index is the section number. Error and empty views are laid over
 * the table as subviews and taken away when the next load starts.
 */
#include "feed/MessageView.h"

#include <utility>

#include "app/AppConfig.h"
#include "app/Common/TErrorView.h"
#include "app/GlobalUtils.h"
#include "app/LocalGlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "feed/MsgTableViewCell.h"
#include "kit/OVCheckNetWork.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/RefreshControl.h"

// Wiring is done here and not in the constructor because it needs a shared_ptr to the finished
// view. The control blocks capture it weakly: the view owns the controls, so a strong capture
// would form a cycle and keep it alive.
std::shared_ptr<MessageView> MessageView::create(const ui::Rect& frame) {
  auto view = std::make_shared<MessageView>(frame);
  view->msgTableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(view));
  view->msgTableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(view));
  std::weak_ptr<MessageView> weak = view;
  view->refreshHeader = std::make_shared<ui::RefreshHeader>([weak] {
    if (auto self = weak.lock())
      self->headAction();
  });
  view->refreshFooter = std::make_shared<ui::RefreshFooter>([weak] {
    if (auto self = weak.lock())
      self->footAction();
  });
  view->msgTableView->setRefreshHeader(view->refreshHeader);
  view->msgTableView->setRefreshFooter(view->refreshFooter);
  return view;
}

MessageView::MessageView(const ui::Rect& frame) : ui::View(frame) {
  msgTableView = std::make_shared<ui::TableView>(
      ui::Rect{0, kTableTop, frame.width(), frame.height() - kTableTop},
      ui::TableView::Style::Grouped);
  msgTableView->setBackgroundColor(ui::Color::whiteColor());
  msgTableView->separatorStyle = ui::TableView::SeparatorStyle::None;
  addSubview(msgTableView);
}

// The header is gone after an empty result, so the first page is then loaded directly.
void MessageView::beginHeaderRefreshing() {
  if (refreshHeader)
    refreshHeader->beginRefreshing();
  else
    headAction();
}

void MessageView::headAction() {
  getData(true, kUserSelectedChannelID);
}

void MessageView::footAction() {
  getData(false, kUserSelectedChannelID);
}

// Later subviews lie on top, so the last match is the uppermost overlay.
std::shared_ptr<TErrorView> MessageView::errorView() const {
  std::shared_ptr<TErrorView> top;
  for (const auto& v : subviews())
    if (auto e = std::dynamic_pointer_cast<TErrorView>(v))
      top = e;
  return top;
}

void MessageView::getData(bool first, int32_t /*type*/) {
  // Two overlays can be stacked, the empty view and the error view of a failed first page, so
  // removal repeats until none is found.
  for (auto e = errorView(); e; e = errorView())
    e->removeFromSuperview();
  // curIndex moves on only after a batch with notices has been merged: the first load asks for
  // page 0, the next pull-up for page 1. A failed next page therefore asks for the same page
  // again.
  if (first)
    curIndex = 0;
  const ns::Value params =
      ns::Value::dict({{"page", std::to_string(curIndex)}, {"type", kType}, {"size", kPageSize}});
  GlobalUtils::showWithStatus(kLoadingText);
  loading = true;
  // The list is held weakly: a reply after it went away changes nothing.
  std::weak_ptr<MessageView> weak = std::static_pointer_cast<MessageView>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kPath), params,
      [weak, first](const ns::Value& reply) {
        if (auto self = weak.lock())
          self->replyArrived(reply, first);
      },
      [weak, first](const std::string& message) {
        if (auto self = weak.lock())
          self->requestFailed(message, first);
      });
}

void MessageView::endRefreshing() {
  // Both controls are tested because analysisData may have dropped them before this runs.
  if (refreshHeader)
    refreshHeader->endRefreshing();
  if (refreshFooter)
    refreshFooter->endRefreshing();
}

// The control is detached from the table as well as released here, since the table holds it too.
void MessageView::removePullControls(bool header, bool footer) {
  if (header) {
    msgTableView->setRefreshHeader(nullptr);
    refreshHeader.reset();
  }
  if (footer) {
    msgTableView->setRefreshFooter(nullptr);
    refreshFooter.reset();
  }
}

void MessageView::replyArrived(const ns::Value& reply, bool first) {
  // These steps come before the result test so that an unsuccessful reply also ends the spinners
  // and the loading message.
  loading = false;
  endRefreshing();
  GlobalUtils::dismiss();
  if (reply["result"].stringValue() != "success")
    return;
  const ns::Value& messages = reply["messages"];
  const ns::Value list = messages.isArray() ? messages : ns::Value::array();
  LocalGlobalUtils::saveCacheJsonData(list, kMessagesListKey);
  auto defaults = ns::UserDefaults::standard();
  // The owner is stored beside the list so that cachedMessagesOfCurrentParent can compare it
  // later. A missing user id is stored as "", which that method refuses.
  defaults->setString(TUserModel::sharedUser()->userId().value_or(""), kMessagesListUserKey);
  defaults->synchronize();
  // The merge must come first, because showMsgList reads the front of the merged list.
  analysisData(list, first);
  showMsgList();
}

ns::Value MessageView::cachedMessagesOfCurrentParent() {
  // The stored notices are personal: another parent on this device never sees them.
  const auto owner = ns::UserDefaults::standard()->stringForKey(kMessagesListUserKey);
  const auto user = TUserModel::sharedUser()->userId();
  if (!owner || !user || owner->empty() || *owner != *user)
    return {};
  return LocalGlobalUtils::getCacheJsonData(kMessagesListKey);
}

void MessageView::requestFailed(const std::string& message, bool first) {
  loading = false;
  GlobalUtils::dismiss();
  GlobalUtils::showMessage(message);
  // A failed first page goes through the same merge as a reply, so stored notices replace the rows
  // and advance curIndex to 1. With nothing stored, analysisData lays its empty view and the error
  // view goes on top of it.
  if (first) {
    const ns::Value cached = cachedMessagesOfCurrentParent();
    const ns::Value list = cached.isArray() ? cached : ns::Value::array();
    analysisData(list, true);
    if (list.count() == 0) {
      auto error = std::make_shared<TErrorView>(
          msgTableView->frame(), OVCheckNetWork::dataNetworkTypeFromStatusBar() != 0 ? 8 : 0);
      error->setBackgroundColor(ui::Color::whiteColor());
      showOverTable(error);
    }
  }
  // A next page that failed changes nothing but the toast: merging the kept
  // reply again would list its notices twice and skip a page.
  TVorClick::event("notify", "message_pull_failed");
  endRefreshing();
}

void MessageView::showOverTable(const std::shared_ptr<TErrorView>& view) {
  if (view->bgImage)
    view->bgImage->setHidden(true);
  std::weak_ptr<MessageView> weak = std::static_pointer_cast<MessageView>(shared_from_this());
  // The view owns the overlay as a subview, so the retry block holds the view weakly to avoid a
  // cycle.
  view->refreshBlock = [weak] {
    if (auto self = weak.lock())
      self->getData(true, kUserSelectedChannelID);
  };
  addSubview(view);
}

std::vector<std::shared_ptr<MsgModelFrame>> MessageView::messageModelFromJsonArray(
    const ns::Value& list) {
  std::vector<std::shared_ptr<MsgModelFrame>> frames;
  for (const auto& object : list.items()) {
    auto frame = std::make_shared<MsgModelFrame>();
    frame->setMessage(messageModel::withJSON(object));
    frames.push_back(std::move(frame));
  }
  return frames;
}

// Each JSON object is parsed twice, into separate models. The one in msgListArray keeps its fields
// as received, while the one inside a row has its illegal texts replaced by
// MsgModelFrame::setMessage. Both vectors grow by the same batch and so stay parallel.
void MessageView::analysisData(const ns::Value& list, bool first) {
  if (first) {
    msgListArray.clear();
    dataRectArry.clear();
  }
  for (const auto& object : list.items())
    msgListArray.push_back(messageModel::withJSON(object));
  for (auto& frame : messageModelFromJsonArray(list))
    dataRectArry.push_back(std::move(frame));
  msgTableView->reloadData();

  // Ten rows plus a batch of ten gives twenty rows and the next page number. Rows plus an empty
  // batch means the end was reached: the page number stays and the footer goes, so no further
  // pull-up is possible. No rows at all leads to the empty view below.
  if (!dataRectArry.empty()) {
    if (list.count() > 0) {
      ++curIndex;
    } else {
      GlobalUtils::showMessage(kNoMoreText);
      removePullControls(false, true);
    }
    return;
  }
  auto empty = std::make_shared<TErrorView>(msgTableView->frame(), 1, kEmptyText, "");
  empty->setBackgroundColor(ui::Color::clearColor());
  showOverTable(empty);
  removePullControls(true, true);
}

// After a next page the front is still the first page's first notice, so the recorded time does
// not go back to older ones. An empty list leaves the stored time alone.
void MessageView::showMsgList() {
  if (msgListArray.empty())
    return;
  auto defaults = ns::UserDefaults::standard();
  defaults->setString(msgListArray.front()->strCreateTime.value_or(""),
                      LocalGlobalUtils::kLastMsgCreateTimeKey);
  defaults->synchronize();
}

int64_t MessageView::numberOfSectionsInTableView(ui::TableView&) {
  return static_cast<int64_t>(dataRectArry.size());
}

std::shared_ptr<ui::TableViewCell> MessageView::tableViewCellForRowAtIndexPath(
    ui::TableView& table,
    const ui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<MsgTableViewCell>(
      table.dequeueReusableCellWithIdentifier(MsgTableViewCell::kIdentifier));
  if (!cell)
    cell = std::make_shared<MsgTableViewCell>();
  // A reused cell still carries its former notice, so the row is set each time.
  cell->setMessageFrame(dataRectArry.at(static_cast<size_t>(ip.section)));
  return cell;
}

std::optional<double> MessageView::tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                                    const ui::IndexPath& ip) {
  if (ip.section < 0 || static_cast<size_t>(ip.section) >= dataRectArry.size())
    return 0;
  // The height was computed when the notice was set, so no text is measured here.
  return dataRectArry[static_cast<size_t>(ip.section)]->cfCellHeight;
}

void MessageView::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
  if (ip.section < 0 || static_cast<size_t>(ip.section) >= dataRectArry.size())
    return;
  const auto& frame = dataRectArry[static_cast<size_t>(ip.section)];
  // frame->message is not null here, as setMessage puts an empty notice in place of a null one. A
  // link it found illegal is "" by now and is stopped by the test below.
  const auto& link = frame->message->strLinkUrl;
  if (!link || !GlobalUtils::isLegalString(ns::Value(*link)))
    return;
  if (auto d = msgListDelegate.lock())
    d->didSelectForMsgFrame(frame);
}
