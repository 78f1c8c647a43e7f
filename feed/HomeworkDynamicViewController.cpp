/*
 * Shows one child's homework feed as a table with one section per item. Pull-down and pull-up both
 * go through getData, whose reply replaces or extends msgListArray and reloads the table. The
 * table then asks for heights and cells; buildCard picks the card for an item, and cellCache keeps
 * it under its position, so the cache has to be emptied whenever the items at those positions
 * change. Links from cards and from the flower board both end in openPage.
 */
#include "feed/HomeworkDynamicViewController.h"

#include "app/AppConfig.h"
#include "app/Common/TErrorView.h"
#include "app/GlobalUtils.h"
#include "app/LocalGlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "feed/FeedStyle.h"
#include "feed/FinishHomeworkTableViewCell.h"
#include "feed/HomeworkCommonViewCell.h"
#include "feed/HomeworkDynamicModel.h"
#include "feed/HomeworkInspectionTableViewCell.h"
#include "feed/NativePlayer.h"
#include "feed/NewHomeworkTableViewCell.h"
#include "feed/RecommendTableViewCell.h"
#include "feed/StarAwardsTableViewCell.h"
#include "feed/TeacherInformedTableViewCell.h"
#include "kit/OVCheckNetWork.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/ImageView.h"

namespace {
// Must stay equal to the name the flower board posts under, or taps on its links go unheard.
constexpr const char* kRedirectNotification = "kHWRedirectUrl";
}  // namespace

HomeworkDynamicViewController::~HomeworkDynamicViewController() { unobserveAllNotifications(); }

// An id of 1 or more set on the screen wins; otherwise the app's current child is used. The
// request, the stored time and the cards all take the child from here, so they agree.
int64_t HomeworkDynamicViewController::shownStudentId() const {
  return student_id >= 1 ? student_id : LocalGlobalUtils::getCurrentChildrenId();
}

void HomeworkDynamicViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setViewControllerTitle();
  TVorClick::event("hwstatus", "hwstatus_open");
  observeNotification(kRedirectNotification);

  const ui::Rect b = view()->bounds();
  msgTableView = std::make_shared<ui::TableView>(
      ui::Rect{0, kNavViewHeight, b.width(), b.height() - kNavViewHeight},
      ui::TableView::Style::Grouped);
  msgTableView->setBackgroundColor(feed::hexColor("e8e9ed"));
  msgTableView->separatorStyle = ui::TableView::SeparatorStyle::None;
  msgTableView->setBackgroundView(nullptr);
  auto self = std::static_pointer_cast<HomeworkDynamicViewController>(shared_from_this());
  msgTableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  msgTableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  view()->addSubview(msgTableView);
  // The screen owns both refresh controls, so their blocks hold it weakly to avoid a cycle.
  std::weak_ptr<HomeworkDynamicViewController> weak = self;
  refreshHeader = std::make_shared<ui::RefreshHeader>([weak] {
    if (auto screen = weak.lock()) screen->headAction();
  });
  refreshFooter = std::make_shared<ui::RefreshFooter>([weak] {
    if (auto screen = weak.lock()) screen->footAction();
  });
  // Attached before the refresh is started below, so the header already belongs to the table by
  // then.
  attachRefreshControls(true);
  // The table starts its pull-down by itself: the first page is a refresh.
  refreshHeader->beginRefreshing();
}

// Detaching only takes the controls off the table. The screen keeps the objects, and getData puts
// the same ones back.
void HomeworkDynamicViewController::attachRefreshControls(bool attach) {
  msgTableView->setRefreshHeader(attach ? refreshHeader : nullptr);
  msgTableView->setRefreshFooter(attach ? refreshFooter : nullptr);
}

// Ends both controls, because a reply does not tell which of them, or which retry, started the
// request.
void HomeworkDynamicViewController::endRefreshing() {
  refreshHeader->endRefreshing();
  refreshFooter->endRefreshing();
}

void HomeworkDynamicViewController::viewDidDisappear(bool animated) {
  TBaseViewController::viewDidDisappear(animated);
  NativePlayer::sharePlayer()->stopAll();
}

// For a child set on the screen the name comes from the user's student list, where the last entry
// with a matching id counts. An id that is not in the list gives an empty title rather than the
// bare suffix.
void HomeworkDynamicViewController::setViewControllerTitle() {
  std::string name;
  if (student_id < 1) {
    name = LocalGlobalUtils::getCurrentChildren()["real_name"].stringValue();
  } else {
    bool found = false;
    const ns::Value students = TUserModel::sharedUser()->userInfo()["students"];
    if (students.isArray())
      for (size_t i = 0; i < students.count(); ++i) {
        const ns::Value& s = students.at(i);
        if (s["student_id"].longLongValue() != student_id) continue;
        name = s["real_name"].stringValue();
        found = true;
      }
    if (!found) {
      setTitle("");
      return;
    }
  }
  setTitle(name + "的作业动态");
}

void HomeworkDynamicViewController::headAction() {
  getData(true);
  // The old items stay in the list until the reply arrives, so cards may be built for them again
  // in the meantime.
  cellCache.clear();
}

void HomeworkDynamicViewController::footAction() { getData(false); }

// Loads the first page when refreshing, otherwise the page after the last item shown. The second
// argument has no effect.
void HomeworkDynamicViewController::getData(bool refresh, int64_t /*type*/) {
  for (const auto& sub : view()->subviews())
    if (auto e = std::dynamic_pointer_cast<TErrorView>(sub)) e->removeFromSuperview();
  // An empty feed or a reached end may have removed the controls, so every new request restores
  // them.
  attachRefreshControls(true);

  // The paging mark is the createTime of the last item: if that is 1500, the request carries
  // "1500". A refresh or an empty list sends an empty text.
  std::string time;
  if (!refresh && msgListArray.count() > 0)
    time = msgListArray.at(msgListArray.count() - 1)["info"]["createTime"].stringValue();
  const ns::Value params =
      ns::Value::dict({{"sid", std::to_string(shownStudentId())}, {"time", time}});
  GlobalUtils::showWithStatus("加载中...");
  loading = true;
  // The blocks keep the screen alive: a late reply still updates its list.
  auto self = std::static_pointer_cast<HomeworkDynamicViewController>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kPath), params,
      [self, refresh](const ns::Value& reply) { self->replyArrived(refresh, reply); },
      [self, refresh](const std::string& message) { self->requestFailed(refresh, message); });
}

// Applies a reply in a fixed order: state and list first, then the reload, then the end-of-list
// and empty cases, which depend on the merged list.
void HomeworkDynamicViewController::replyArrived(bool refresh, const ns::Value& reply) {
  loading = false;
  endRefreshing();
  GlobalUtils::dismiss();
  // A reply without success leaves the list as it was and only shows a message.
  if (reply["result"].stringValue() != "success") {
    GlobalUtils::showMessage(kFailedText);
    msgTableView->reloadData();
    return;
  }
  // Has to be set before the reload, since buildCard passes it on to the homework cards.
  sendQuizFlower = reply["sendQuizFlower"].boolValue();
  if (refresh) {
    msgListArray = ns::Value::array();
    // Cards built for the old items while the refresh was in flight must not
    // be served for the new items at those positions.
    cellCache.clear();
  }
  const ns::Value& list = reply["list"];
  // A missing or malformed list counts as zero items, the same as an empty page.
  const size_t brought = list.isArray() ? list.count() : 0;
  for (size_t i = 0; i < brought; ++i) msgListArray.push(list.at(i));

  // Remembers the createTime of the top item per child; for child 42 the key is the shared prefix
  // followed by "42". Further pages leave index 0 unchanged, so only a refresh writes it.
  if (refresh && msgListArray.count() > 0) {
    const auto first = HomeworkDynamicModel::withInfo(msgListArray.at(0)["info"]);
    auto defaults = ns::UserDefaults::standard();
    defaults->setString(std::to_string(first->createTime),
                        std::string(LocalGlobalUtils::kLastHomeworkCreateTimeKey) +
                            std::to_string(shownStudentId()));
    defaults->synchronize();
  }
  msgTableView->reloadData();
  // Only a further page can get here, as a refresh that brings nothing leaves the list empty. The
  // footer stays off until the next getData.
  if (msgListArray.count() > 0 && brought == 0) {
    GlobalUtils::showMessage(kNoMoreText);
    msgTableView->setRefreshFooter(nullptr);
  }
  if (msgListArray.count() == 0) {
    auto empty = std::make_shared<TErrorView>(msgTableView->frame(), 1, kEmptyText, "");
    empty->setBackgroundColor(ui::Color::clearColor());
    showErrorView(empty, refresh);
    // With the controls gone, the block set by showErrorView is what loads again, and getData then
    // removes the view and restores the controls.
    attachRefreshControls(false);
    TVorClick::event("hwstatus", "hwstatus_null");
    msgTableView->reloadData();
  }
}

// A failed refresh covers the table with an error view. A failed further page shows just the
// message, so the items already loaded stay readable. The list is untouched in both cases.
void HomeworkDynamicViewController::requestFailed(bool refresh, const std::string& message) {
  loading = false;
  GlobalUtils::dismiss();
  GlobalUtils::showMessage(message);
  if (refresh) {
    auto error = std::make_shared<TErrorView>(
        msgTableView->frame(), OVCheckNetWork::dataNetworkTypeFromStatusBar() != 0 ? 8 : 0);
    error->setBackgroundColor(ui::Color::whiteColor());
    showErrorView(error, refresh);
  }
  TVorClick::event("hwstatus", "hwstatus_fail", ns::Value::dict({{"errMsg", message}}));
  endRefreshing();
}

// The view passed in must be a TErrorView, because the cast below is unchecked. Its retry repeats
// the same kind of request, refresh or further page, and holds the screen weakly since the
// screen's own view contains it.
void HomeworkDynamicViewController::showErrorView(std::shared_ptr<ui::View> view, bool refresh) {
  auto& error = static_cast<TErrorView&>(*view);
  if (error.bgImage) error.bgImage->setHidden(true);
  std::weak_ptr<HomeworkDynamicViewController> weak =
      std::static_pointer_cast<HomeworkDynamicViewController>(shared_from_this());
  error.refreshBlock = [weak, refresh] {
    if (auto screen = weak.lock()) screen->getData(refresh);
  };
  this->view()->addSubview(view);
}

int64_t HomeworkDynamicViewController::numberOfSectionsInTableView(ui::TableView&) {
  // The section number is therefore the item's index in msgListArray, which the cell lookup relies
  // on.
  return static_cast<int64_t>(msgListArray.count());
}

std::optional<double> HomeworkDynamicViewController::tableViewHeightForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& ip) {
  // The card built for the height is the card shown.
  return tableViewCellForRowAtIndexPath(table, ip)->frame().height();
}

// Works from its arguments alone: the item's type picks the card, and for homework the plan
// decides further. Type "homework" with plan "NEW" gives the new-homework card and "newhw_show";
// plan "TIMEOUT" gives the same card with no impression. An unmatched item returns an empty
// result.
HomeworkDynamicViewController::BuiltCard HomeworkDynamicViewController::buildCard(
    const ns::Value& item,
    int64_t shownStudentId,
    bool sendQuizFlower,
    const std::weak_ptr<HomeworkTableViewCellDelegate>& delegate) {
  const std::string kind = item["type"].stringValue();
  const std::string plan = item["info"]["homeworkPlan"].stringValue();
  const std::string buttonUrl = item["buttonUrl"].stringValue();
  auto model = HomeworkDynamicModel::withInfo(item["info"]);
  // Every card that links or praises acts for the child shown here.
  if (kind == "teacher" || kind == "homework_common_template" ||
      kind == "homework_recommend_radio" || kind == "recommend")
    model->studentId = shownStudentId;

  const auto style = ui::TableViewCell::Style::Default;
  std::shared_ptr<HomeworkBaseTableViewCell> card;
  std::string impression;
  // Sets the values shared by the three homework cards. This happens before the model is set,
  // because the layout may depend on them.
  auto homework = [&](std::shared_ptr<HomeworkBaseTableViewCell> c) {
    c->sendQuizFlower = sendQuizFlower;
    c->delegate = delegate;
    c->buttonUrl = buttonUrl;
    return c;
  };
  if (kind == "homework" && (plan == "CHECK_UNFINISH" || plan == "CHECK_FINISH")) {
    card = homework(std::make_shared<HomeworkInspectionTableViewCell>(style, "messageCell_CHECK"));
    if (plan == "CHECK_UNFINISH") impression = "lasthw_makeup";
  } else if (kind == "homework" && plan == "FINISH") {
    card = homework(std::make_shared<FinishHomeworkTableViewCell>(style, "messageCell_FINISH"));
    if (!model->sentFlag) impression = "newhw_flower";
  } else if (kind == "homework" && (plan == "NEW" || plan == "TIMEOUT")) {
    card = homework(std::make_shared<NewHomeworkTableViewCell>(style, "messageCell_New"));
    if (plan == "NEW") impression = "newhw_show";
  } else if (kind == "star") {
    card = std::make_shared<StarAwardsTableViewCell>(style, "messageCell_star");
    card->delegate = delegate;
    impression = "starward_show";
  } else if (kind == "recommend") {
    // Converted before the card receives the model, so that it finds record objects instead of
    // dictionaries.
    model->convertRecommendRecords();
    auto recommend = std::make_shared<RecommendTableViewCell>(style, "messageCell_recommend");
    recommend->selectionStyle = ui::TableViewCell::SelectionStyle::None;
    recommend->delegate = delegate;
    recommend->setMessageModel(model);
    // Leaves early, so this branch sets the selection style and the model itself instead of using
    // the shared steps at the end.
    return {recommend, "recom_show"};
  } else if (kind == "teacher") {
    card = std::make_shared<TeacherInformedTableViewCell>(style, "messageCell_teacher");
    card->delegate = delegate;
    card->buttonUrl = buttonUrl;
  } else if (kind == "homework_common_template" || kind == "homework_recommend_radio") {
    auto common = std::make_shared<HomeworkCommonViewCell>(style, "messageCell_NewRecommendRadio");
    common->delegate = delegate;
    common->homeworkDynamicType = kind;
    common->buttonUrl = buttonUrl;
    card = common;
  } else {
    return {};
  }
  card->selectionStyle = ui::TableViewCell::SelectionStyle::None;
  // Comes last because laying out reads the fields set above; the common card, for one, checks
  // buttonUrl to decide whether it shows its button.
  card->setMessageModel(model);
  return {card, impression};
}

std::shared_ptr<ui::TableViewCell> HomeworkDynamicViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& ip) {
  // Item 3 in its first row has the key "3-0". Pages are appended, so cards cached for earlier
  // positions remain right when more items load.
  const std::string key = std::to_string(ip.section) + "-" + std::to_string(ip.row);
  if (auto hit = cellCache.find(key); hit != cellCache.end()) return hit->second;

  // A section outside the list gives a null item, which matches no kind and ends as the hidden
  // row.
  const ns::Value item = ip.section >= 0 && static_cast<size_t>(ip.section) < msgListArray.count()
                             ? msgListArray.at(static_cast<size_t>(ip.section))
                             : ns::Value();
  auto self = std::static_pointer_cast<HomeworkDynamicViewController>(shared_from_this());
  BuiltCard built = buildCard(item, shownStudentId(), sendQuizFlower,
                              std::static_pointer_cast<HomeworkTableViewCellDelegate>(self));
  if (!built.cell) {
    // Unknown kinds and homework of no known plan: an invisible row of the
    // default height, neither cached nor counted.
    auto hidden = table.dequeueReusableCellWithIdentifier("homework");
    if (!hidden) hidden = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default,
                                                              "homework");
    hidden->setHidden(true);
    return hidden;
  }
  cellCache[key] = built.cell;
  // Reached only when a card is newly built, so the height query and the later cell query count
  // one impression between them. Emptying the cache makes the next build count again.
  if (!built.impression.empty()) TVorClick::event("hwstatus", built.impression);
  return built.cell;
}

void HomeworkDynamicViewController::showHomeworkdetail(const std::string& url) {
  openPage(ns::Value::dict({{"url", url}}));
}

// Finds the card by identity and turns its key back into an index path: "3-0" becomes section 3,
// row 0. The card stays cached, so the reload gets the same card with its new frame height. A cell
// that is not cached is ignored.
void HomeworkDynamicViewController::homeworkCellHeightDidChange(ui::TableViewCell& cell) {
  for (const auto& [key, cached] : cellCache) {
    if (cached.get() != &cell) continue;
    const auto dash = key.find('-');
    const ui::IndexPath ip = ui::IndexPath::forRow(std::stoll(key.substr(dash + 1)),
                                                   std::stoll(key.substr(0, dash)));
    msgTableView->reloadRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::None);
    return;
  }
}

void HomeworkDynamicViewController::handleNotification(const ns::Notification& notification) {
  // The board posts its link as {"url": ...}, the same form showHomeworkdetail builds, so it can
  // be passed on unchanged.
  if (ov::isKindOf(notification, kRedirectNotification)) openPage(notification.userInfo);
}

void HomeworkDynamicViewController::openPage(const ns::Value& page) {
  LocalGlobalUtils::webViewPage(page, navigationController());
}
