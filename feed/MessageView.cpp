#include "feed/MessageView.h"

#include <utility>

#include "app/AppConfig.h"
#include "app/GlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Label.h"

namespace {

// A field's text: texts as they are, numbers as their decimal text.
std::optional<std::string> text(const ns::Value& object, const char* key) {
  const ns::Value& v = object[key];
  if (v.isString())
    return v.string();
  if (v.isNumber())
    return v.description();
  return std::nullopt;
}

}  // namespace

std::shared_ptr<messageModel> messageModel::withJSON(const ns::Value& object) {
  using Field = std::optional<std::string> messageModel::*;
  static constexpr std::pair<Field, const char*> kFields[] = {
      {&messageModel::strID, "id"},
      {&messageModel::strType, "type"},
      {&messageModel::strTag, "tag"},
      {&messageModel::strContent, "content"},
      {&messageModel::strImageUrl, "imageUrl"},
      {&messageModel::strLinkUrl, "linkUrl"},
      {&messageModel::strAction, "action"},
      {&messageModel::strSenderName, "senderName"},
      {&messageModel::strCreateTime, "createTime"},
      {&messageModel::strUserID, "userId"},
      {&messageModel::shareContent, "shareContent"},
      {&messageModel::shareUrl, "shareUrl"},
      {&messageModel::shareType, "shareType"},
  };
  auto m = std::make_shared<messageModel>();
  if (!object.isDictionary())
    return m;
  for (const auto& [field, key] : kFields)
    (*m).*field = text(object, key);
  return m;
}

std::shared_ptr<MessageView> MessageView::create(const ui::Rect& frame) {
  auto view = std::make_shared<MessageView>(frame);
  view->msgTableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(view));
  view->msgTableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(view));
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

void MessageView::beginHeaderRefreshing() {
  headerRefreshing = true;
  headAction();
}

void MessageView::headAction() {
  getData(true, kUserSelectedChannelID);
}

void MessageView::footAction() {
  getData(false, kUserSelectedChannelID);
}

void MessageView::getData(bool first, int32_t /*type*/) {
  if (first)
    curIndex = 0;
  const ns::Value params =
      ns::Value::dict({{"page", std::to_string(curIndex)}, {"type", kType}, {"size", kPageSize}});
  loading = true;
  // The list is held weakly: a reply after it went away changes nothing.
  std::weak_ptr<MessageView> weak = std::static_pointer_cast<MessageView>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kPath), params,
      [weak, first](const ns::Value& reply) {
        auto self = weak.lock();
        if (!self)
          return;
        self->loading = self->headerRefreshing = false;
        if (reply["result"].stringValue() != "success")
          return;
        const ns::Value& list = reply["messages"];
        self->analysisData(list.isArray() ? list : ns::Value::array(), first);
      },
      [weak](const std::string& message) {
        auto self = weak.lock();
        if (!self)
          return;
        self->loading = self->headerRefreshing = false;
        GlobalUtils::showMessage(message);
      });
}

void MessageView::analysisData(const ns::Value& list, bool first) {
  if (first) {
    msgListArray.clear();
    dataRectArry.clear();
  }
  for (const auto& object : list.items()) {
    msgListArray.push_back(messageModel::withJSON(object));
    auto frame = std::make_shared<MsgModelFrame>();
    frame->setMessage(messageModel::withJSON(object));
    dataRectArry.push_back(std::move(frame));
  }
  if (list.count() > 0)
    ++curIndex;
  msgTableView->reloadData();
}

int64_t MessageView::numberOfSectionsInTableView(ui::TableView&) {
  return static_cast<int64_t>(dataRectArry.size());
}

std::shared_ptr<ui::TableViewCell> MessageView::tableViewCellForRowAtIndexPath(
    ui::TableView& table,
    const ui::IndexPath& ip) {
  static constexpr const char* kIdentifier = "MsgTableViewCell";
  auto cell = table.dequeueReusableCellWithIdentifier(kIdentifier);
  if (!cell)
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, kIdentifier);
  const auto& m = *dataRectArry.at(static_cast<size_t>(ip.section))->message;
  cell->textLabel()->setText(m.strContent.value_or(""));
  return cell;
}

void MessageView::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
  if (ip.section < 0 || static_cast<size_t>(ip.section) >= dataRectArry.size())
    return;
  const auto& frame = dataRectArry[static_cast<size_t>(ip.section)];
  const auto& link = frame->message->strLinkUrl;
  if (!link || !GlobalUtils::isLegalString(ns::Value(*link)))
    return;
  if (auto d = msgListDelegate.lock())
    d->didSelectForMsgFrame(frame);
}
