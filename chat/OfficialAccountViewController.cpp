/*
 * Shows the article feed of an account as a table, with a section per bundle and a row per
 * article. Callbacks that need feed data go through bundleCount() or bundleAt(), and both read
 * tableViewData(), an in-memory copy of the disk cache. A fetched reply is normally saved first
 * and then read back from that cache, so feedArrived must drop the copy before it reloads the
 * table. Empty and failed states put a TErrorView beside the table in its parent view, and its
 * refresh block starts the fetch again. extDicInfo and the unread count have to be set before
 * viewDidLoad, which reads both.
 */
#include "chat/OfficialAccountViewController.h"

#include <cmath>

#include "app/AppConfig.h"
#include "app/Common/TErrorView.h"
#include "app/GlobalUtils.h"
#include "app/LocalGlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "chat/OfficialAccountHeaderView.h"
#include "chat/OfficialAccountTableViewCell.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "kit/OfficialAccountArticleListModel.h"
#include "kit/OfficialAccountArticleModel.h"
#include "kit/OfficialAccountModel.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Screen.h"

namespace {
constexpr const char* kAccountIdKey = "ext_tab_oaid";
}  // namespace

// Tests for a dictionary before looking up the key, as extDicInfo stays unset until the opener
// passes it. An id of any type counts as long as it is not nil.
bool OfficialAccountViewController::hasAccountId() const {
  return extDicInfo.isDictionary() && !extDicInfo[kAccountIdKey].isNil();
}

std::string OfficialAccountViewController::accountId() const {
  // The id may come as a string or as another value such as a number. Both must give plain text,
  // because the result is the cache key for loading and saving.
  const ns::Value& id = extDicInfo[kAccountIdKey];
  return id.isString() ? id.string() : id.description();
}

std::shared_ptr<OfficialAccountModel> OfficialAccountViewController::tableViewData() {
  // The flag is kept apart from the pointer so that "read, nothing found" is remembered too.
  // Testing the pointer alone would go back to the disk on each table callback while no feed is
  // kept.
  if (!tableViewDataRead_) {
    tableViewData_ =
        hasAccountId() ? OfficialAccountModel::initWithAccountId(accountId()) : nullptr;
    tableViewDataRead_ = true;
  }
  return tableViewData_;
}

void OfficialAccountViewController::dropTableViewData() {
  tableViewData_.reset();
  tableViewDataRead_ = false;
}

size_t OfficialAccountViewController::bundleCount() {
  auto data = tableViewData();
  return data ? data->bundleCount() : 0;
}

std::shared_ptr<OfficialAccountArticleListModel> OfficialAccountViewController::bundleAt(
    int64_t section) {
  // Turns a section index into its bundle, or null when there is no feed or the index is out of
  // range. The sign is tested before the cast to size_t, where a negative number would become a
  // huge one. Callers must check for null.
  auto data = tableViewData();
  if (!data || section < 0 || static_cast<size_t>(section) >= data->bundleCount())
    return nullptr;
  return data->articleList.at(static_cast<size_t>(section))
      .objectAs<OfficialAccountArticleListModel>();
}

void OfficialAccountViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  const ui::Rect b = view()->bounds();
  tableView = std::make_shared<ui::TableView>(
      ui::Rect{0, kNavViewHeight, b.width(), b.height() - kNavViewHeight});
  tableView->setBackgroundColor(ui::Color::clearColor());
  tableView->separatorStyle = ui::TableView::SeparatorStyle::None;
  tableView->setTableFooterView(std::make_shared<ui::View>());
  auto self = std::static_pointer_cast<OfficialAccountViewController>(shared_from_this());
  tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  view()->addSubview(tableView);
  setTitle(ov::dict::objectForNULLKey(extDicInfo, "ext_tab_name").stringValue());

  // Whichever way this test goes, the kept feed is read here or in getDataWithTime, and the reload
  // below reuses that copy. The request does not hold up the kept feed, which is shown while the
  // reply is awaited.
  if (extTabMessageCount != 0 || bundleCount() == 0)
    getDataWithTime(0);
  tableView->reloadData();
  // Has to follow reloadData(), since it measures the content height of the table.
  tableViewScrollToBottom();
  TVorClick::event(kAnalyticsModule, kOpenLabel,
                   ns::Value::dict({{"etc", ns::Value::dict({{"s0", accountId()}})}}));
}

void OfficialAccountViewController::getDataWithTime(int64_t startDate) {
  // The loading text appears only when there is nothing to look at; a refresh over a kept feed
  // runs without it.
  if (bundleCount() == 0)
    GlobalUtils::showMessageToView(kLoadingText, tableView);
  ns::Value params = ns::Value::dict();
  // Without an account the request still goes out, with empty parameters. A startDate of 0 means
  // no start date, so the key is left out instead of being sent as 0.
  if (hasAccountId()) {
    params.set("accountId", extDicInfo[kAccountIdKey]);
    if (startDate != 0)
      params.set("startDate", ns::Value(startDate));
  }
  // Set before the request is made, so that a callback, however early it runs, has the last word
  // and leaves the flag false.
  loading = true;
  // The blocks keep the screen alive: a late reply still stores the feed.
  auto self = std::static_pointer_cast<OfficialAccountViewController>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kPath), params,
      [self](const ns::Value& reply) {
        // The loading text and the flag are cleared before the reply is looked at, because
        // feedArrived has several early returns that would otherwise skip this.
        GlobalUtils::dismissMBHudFromView(self->tableView);
        self->loading = false;
        self->feedArrived(reply);
      },
      [self](const std::string& message) {
        GlobalUtils::dismissMBHudFromView(self->tableView);
        self->loading = false;
        self->feedFailed(message);
      });
}

void OfficialAccountViewController::feedArrived(const ns::Value& reply) {
  if (reply["result"].stringValue() != "success")
    return;
  // A list that is no list must not replace the kept feed with an empty one.
  if (reply.contains("articleList") && !reply["articleList"].isArray()) {
    feedFailed(TNetWorkManager::kRequestFailedText);
    return;
  }
  auto fetched = modelWithJSON<OfficialAccountModel>(reply);
  if (!fetched) {
    feedFailed(TNetWorkManager::kRequestFailedText);
    return;
  }
  // Must be counted before the drop, since afterwards bundleCount() describes the new feed. Going
  // from 0 to 3 bundles scrolls to the end, while a refresh from 3 to 4 leaves the reader's
  // position alone.
  const size_t before = bundleCount();
  dropTableViewData();
  // Without an account there is nothing to keep it under, and nothing shows.
  if (hasAccountId() && !fetched->saveModelToCacheWithAccountId(accountId())) {
    // Not stored: show what arrived all the same.
    tableViewData_ = fetched;
    // Marks the copy as read. Without this the next tableViewData() would read the disk and
    // replace the feed just put in place.
    tableViewDataRead_ = true;
  }
  // Also takes away an error view left by an earlier failure, because the reload asks
  // numberOfSectionsInTableView, which removes it once there are bundles.
  tableView->reloadData();
  if (before == 0)
    tableViewScrollToBottom();
}

void OfficialAccountViewController::feedFailed(const std::string& message) {
  GlobalUtils::showMessage(message);
  creatErrorViewWithType(kFailedErrorType);
}

// Removes an earlier error view first, so repeated failures do not stack up. The new one goes into
// the table's parent, not the table, and so does not scroll with the rows. Needs tableView to
// exist.
std::shared_ptr<TErrorView> OfficialAccountViewController::creatErrorViewWithType(int32_t type) {
  removeErrorView();
  const ui::Rect screen = ui::Screen::main().bounds();
  auto error = std::make_shared<TErrorView>(
      ui::Rect{0, kNavViewHeight, screen.width(), screen.height() - kNavViewHeight}, type);
  error->setBackgroundColor(ui::Color::whiteColor());
  if (error->bgImage)
    error->bgImage->setHidden(true);
  // Weak, because the controller's view tree holds the error view and the error view holds this
  // block; a strong pointer would close a cycle and keep the screen alive.
  std::weak_ptr<OfficialAccountViewController> weak =
      std::static_pointer_cast<OfficialAccountViewController>(shared_from_this());
  error->refreshBlock = [weak] {
    if (auto screen = weak.lock())
      screen->getDataWithTime(0);
  };
  if (auto parent = tableView->superview())
    parent->addSubview(error);
  return error;
}

void OfficialAccountViewController::removeErrorView() {
  auto parent = tableView ? tableView->superview() : nullptr;
  if (!parent)
    return;
  for (const auto& sub : parent->subviews())
    if (std::dynamic_pointer_cast<TErrorView>(sub))
      sub->removeFromSuperview();
}

void OfficialAccountViewController::tableViewScrollToBottom() {
  // With 900 of content in a table 600 high the offset becomes 300, which puts the last row at the
  // bottom edge.
  const double visible = tableView->bounds().height();
  const double content = tableView->contentSize().height;
  if (content > visible)
    tableView->setContentOffset({0, content - visible}, true);
}

// Besides counting, this sets or clears the empty state, so the error view follows the data on
// each reload without separate calls.
int64_t OfficialAccountViewController::numberOfSectionsInTableView(ui::TableView&) {
  const size_t n = bundleCount();
  if (n == 0)
    creatErrorViewWithType(kEmptyErrorType);
  else
    removeErrorView();
  return static_cast<int64_t>(n);
}

int64_t OfficialAccountViewController::tableViewNumberOfRowsInSection(ui::TableView&,
                                                                      int64_t section) {
  // A missing bundle, or one whose articles value is not a list, counts as 0 rows. The cell and
  // tap methods use this count as their bound before indexing articles.
  auto bundle = bundleAt(section);
  return bundle && bundle->articles.isArray() ? static_cast<int64_t>(bundle->articles.count()) : 0;
}

std::shared_ptr<ui::TableViewCell> OfficialAccountViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table,
    const ui::IndexPath& ip) {
  auto cell = OfficialAccountTableViewCell::OfficialAccountTableViewCellWithTableView(table, ip);
  auto bundle = bundleAt(ip.section);
  const int64_t rows = tableViewNumberOfRowsInSection(table, ip.section);
  if (bundle && ip.row >= 0 && ip.row < rows)
    cell->setArticleModel(
        bundle->articles.at(static_cast<size_t>(ip.row)).objectAs<OfficialAccountArticleModel>());
  // The last row of a bundle has no line under it: with 4 rows, row 3 hides it. It is set both
  // ways because a reused cell may come from another position.
  cell->separatorLine->setHidden(ip.row == rows - 1);
  return cell;
}

std::optional<double> OfficialAccountViewController::tableViewHeightForRowAtIndexPath(
    ui::TableView&,
    const ui::IndexPath& ip) {
  // The picture card takes the view width less 20 at a ratio of 11 to 6, rounded down to whole
  // points. A width of 375 gives 355 / 11 * 6 = 193.6, so 193.
  if (ip.row == 0)
    return std::floor((view()->bounds().width() - 20) / 11 * 6);
  return kRowHeight;
}

std::shared_ptr<ui::View> OfficialAccountViewController::tableViewViewForHeaderInSection(
    ui::TableView& table,
    int64_t section) {
  auto header = std::dynamic_pointer_cast<OfficialAccountHeaderView>(
      table.dequeueReusableHeaderFooterViewWithIdentifier(kHeaderIdentifier));
  if (!header) {
    header = std::make_shared<OfficialAccountHeaderView>(kHeaderIdentifier);
    header->setFrame({0, 0, view()->bounds().width(), kHeaderHeight});
  }
  auto bundle = bundleAt(section);
  // Set on new and reused headers alike, with an empty text as fallback, so a reused one cannot
  // show the date line of another bundle.
  header->setTitle(bundle ? bundle->updateTime.value_or("") : "");
  return header;
}

void OfficialAccountViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                     const ui::IndexPath& ip) {
  // Comes before the checks so that the highlight fades even if the tap leads nowhere.
  table.deselectRowAtIndexPath(ip, true);
  auto bundle = bundleAt(ip.section);
  if (!bundle || ip.row < 0 || ip.row >= tableViewNumberOfRowsInSection(table, ip.section))
    return;
  auto article =
      bundle->articles.at(static_cast<size_t>(ip.row)).objectAs<OfficialAccountArticleModel>();
  if (!article)
    return;
  // Passes a missing field on as nil, which stays distinct from an empty text.
  auto text = [](const std::optional<std::string>& t) { return t ? ns::Value(*t) : ns::Value(); };
  LocalGlobalUtils::webViewPage(ns::Value::dict({{"url", text(article->articleUrl)}}),
                                navigationController());
  TVorClick::event(
      kAnalyticsModule, kTapLabel,
      ns::Value::dict({{"etc", ns::Value::dict({{"s0", text(article->bundleId)},
                                                {"s1", text(article->articleTitle)}})}}));
}

void OfficialAccountViewController::scrollViewDidScroll(ui::ScrollView& scroll) {
  const double y = scroll.contentOffset().y;
  if (y < 0)
    return;
  ui::EdgeInsets inset = scroll.contentInset();
  // The negative inset follows the scroll up to kMaxTopInset: at y = 12 it is -12, at y = 100 it
  // stays at -30. That limit equals kHeaderHeight, so a date line can move out completely. Pulling
  // down past the top (y < 0) leaves the inset as it was.
  inset.top = -std::min(y, kMaxTopInset);
  scroll.setContentInset(inset);
}
