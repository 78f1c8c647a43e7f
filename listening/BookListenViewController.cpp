/*
 * Shows the listening units of the user's current book, either as a flat list of units or as
 * groups that fold open. requestList fetches the reply, loadData turns it into dicUser_books,
 * mutDataArry and mutClickArry, and the table callbacks draw from these three. On failure the
 * reply stored for the account takes the same path through loadData. In a flat list each unit is a
 * section header without rows; in a grouped one the headers are groups and the rows are units.
 * Tapping a unit leads to openUnit, which pushes the playing screen.
 */
#include "listening/BookListenViewController.h"

#include <utility>

#include "app/AppConfig.h"
#include "app/Common/ViewCategory.h"
#include "app/GlobalUtils.h"
#include "app/LocalGlobalUtils.h"
#include "app/QDLoadingView.h"
#include "app/TNetWorkManager.h"
#include "app/TUserModel.h"
#include "listening/DownLoadAndPlayViewController.h"
#include "listening/GroupListenCell.h"
#include "listening/ListeningCommon.h"
#include "listening/SectionHeaderView.h"
#include "listening/SelectBookView.h"
#include "listening/SelectBookViewController.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/NavigationItem.h"

namespace {

// A reply value as its "%@" text.
std::string text(const ns::Value& v) { return v.description(); }
// A flag as the boolean value of its text ("1" or "true").
bool flag(const ns::Value& v) { return ns::Value(text(v)).boolValue(); }

}  // namespace

BookListenViewController::~BookListenViewController() { unobserveAllNotifications(); }

// Needs the screen to be owned by a shared pointer already, so it cannot be used in the
// constructor.
std::shared_ptr<BookListenViewController> BookListenViewController::self() {
  return std::static_pointer_cast<BookListenViewController>(shared_from_this());
}

// The stored reply is filed under the user's id, so accounts on one device do not see each other's
// list.
std::optional<std::string> BookListenViewController::storeKey() {
  return TUserModel::sharedUser()->userId();
}

// Extras are numbered from s0: opening unit 7 of book 12 sends s0 = 12 and s1 = 7. With no book id
// the loop stops at once and no extras go out, even if the caller passed some.
void BookListenViewController::event(const std::string& op, std::vector<ns::Value> more) const {
  // The extras stop at the first missing value, the book id first.
  ns::Value etc = ns::Value::dict({});
  more.insert(more.begin(), dicUser_books["book_id"]);
  for (size_t i = 0; i < more.size() && !more[i].isNil(); ++i)
    etc.set("s" + std::to_string(i), more[i]);
  listening::event(op, std::move(etc));
}

void BookListenViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle(kTitle);
  const ui::Rect screen = view()->bounds();
  imageViewBg = std::make_shared<ui::ImageView>(
      ui::Rect(0, kNavViewHeight, screen.width(), screen.height() - kNavViewHeight));
  imageViewBg->setBackgroundColor(ui::Color::whiteColor());
  imageViewBg->setUserInteractionEnabled(true);
  imageViewBg->setClipsToBounds(true);
  view()->addSubview(imageViewBg);

  viewBg = std::make_shared<ui::View>(imageViewBg->bounds());
  viewBg->setBackgroundColor(ui::Color::clearColor());
  viewBg->setClipsToBounds(true);
  viewBg->layer().cornerRadius = 20;
  imageViewBg->addSubview(viewBg);

  // Added to the root view after the background, so it lies over the list area until the request
  // ends.
  loadingView = std::make_shared<QDLoadingView>(
      ui::Rect(10, kNavViewHeight, screen.width() - 20, screen.height() - kNavViewHeight));
  loadingView->setBLoadingBg(false);
  view()->addSubview(loadingView);
  loadingView->showLoading();

  requestList();
  // A change of book needs a new list, while an update of the listening page redraws the present
  // one; see handleNotification.
  observeNotification(kUpdateBookSucessNotification);
  observeNotification(kUpdateListenPageNotification);
  createRightButton();
}

void BookListenViewController::viewWillAppear(bool animated) {
  TBaseViewController::viewWillAppear(animated);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(false, animated);
}

// Called on load, after a change of book and by the retry action. The callbacks hold the screen
// strongly, so it lives until the request ends even if it has been popped.
void BookListenViewController::requestList() {
  auto screen = self();
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kListPath),
      ns::Value::dict(
          {{"subject", "ENGLISH"}, {"sid", ns::Value(LocalGlobalUtils::getCurrentChildrenId())}}),
      [screen](const ns::Value& reply) {
        if (listening::isSuccessReply(reply)) {
          // Just successful replies are stored, so a failed one cannot replace the copy that
          // listFailed falls back on.
          if (const auto key = storeKey()) GlobalUtils::saveDictionaryWithKey(reply, *key);
          screen->loadData(reply);
          // Sent after loadData, because event reads the book id from the dictionary that loadData
          // has just replaced.
          screen->event("o_ntPMZOYb");
        } else {
          // The server answered but without success, so a fixed error type is passed; the failure
          // callback below asks for the type instead.
          screen->listFailed(1);
        }
        if (screen->loadingView) screen->loadingView->hideLoading();
      },
      [screen](const std::string&) {
        if (screen->loadingView) screen->loadingView->hideLoading();
        screen->listFailed(listening::failedRequestType());
      });
}

// Offers the reply stored for the account and, failing that, an error view with a retry. The retry
// holds the screen weakly, so a waiting error view does not keep it alive.
void BookListenViewController::listFailed(int32_t errorType) {
  // Without a signed-in parent there is no account to keep a reply for.
  std::weak_ptr<BookListenViewController> weak = self();
  listening::showStoredReplyOrError(
      storeKey(), viewBg, errorType, ui::Color::clearColor(),
      [this](const ns::Value& stored) { loadData(stored); },
      [weak] {
        if (auto screen = weak.lock()) screen->requestList();
      });
}

// Replaces the whole state from a reply, fresh or stored. The order matters: the group flag
// decides which list is read, that list sizes the fold states, and the views must exist before
// they are filled.
void BookListenViewController::loadData(const ns::Value& reply) {
  dicUser_books = reply["user_books"];
  bGroupFlag = flag(dicUser_books["group_flag"]);
  mutDataArry = ns::Value::array();
  // A grouped book lists its sections under "group_list", a flat one under "unit_list". If that
  // key holds no array, the table is simply empty.
  const ns::Value& sections = dicUser_books[bGroupFlag ? "group_list" : "unit_list"];
  if (sections.isArray())
    for (size_t i = 0; i < sections.count(); ++i) mutDataArry.push(sections.at(i));
  // One fold state per section, "0" for closed and "1" for open. A reload closes every section,
  // even those the user had opened.
  mutClickArry.assign(mutDataArry.count(), "0");
  // A missing name shows as empty text rather than "(null)".
  strBookName = dicUser_books["book_cname"].stringValue();
  createView();
  selectedView->labelType->setText(strBookName);
  // Going through text lets the grade arrive as a number or as a string, so 3 and "3" give the
  // same value.
  selectedView->setIGrade(ns::Value(text(dicUser_books["clazz_level"])).integerValue());
  selectedView->setStrColor(text(dicUser_books["color"]));
  selectedView->setStrTitle(dicUser_books["view_content"].stringValue());
  tableviewList->reloadData();
}

// Builds each view once; later replies find them in place and just refill them, so it can run on
// every loadData.
void BookListenViewController::createView() {
  const ui::Rect area = viewBg->bounds();
  if (!selectedView) {
    selectedView = std::make_shared<SelectBookView>(ui::Rect(0, 0, area.width(), kHeaderHeight));
    selectedView->cfHeight = kHeaderHeight;
    selectedView->setBackgroundColor(ui::Color::clearColor());
    selectedView->btnChangeBook->addTarget(
        this, [this](ui::Control&) { actionSelected(); }, ui::kControlEventTouchUpInside);
    viewBg->addSubview(selectedView);
  }
  if (!tableviewList) {
    // The table starts where the header ends and takes the remaining height. slideHeader works
    // with the same two areas later.
    const double top = selectedView->frame().maxY();
    tableviewList = std::make_shared<ui::TableView>(
        ui::Rect(0, top, area.width(), area.height() - top), ui::TableView::Style::Plain);
    tableviewList->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self()));
    tableviewList->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self()));
    // The same constant is returned by tableViewHeightForHeaderInSection, so change it in one
    // place for both.
    tableviewList->sectionHeaderHeight = kSectionHeight;
    app::view::deleteLineWhenNoData(*tableviewList);
    tableviewList->setBackgroundColor(ui::Color::clearColor());
    tableviewList->separatorStyle = ui::TableView::SeparatorStyle::None;
    viewBg->addSubview(tableviewList);
  }
}

void BookListenViewController::createRightButton() {
  if (btnRight) return;
  btnRight = std::make_shared<ui::Button>(ui::Rect(0, 0, 66, 41));
  btnRight->setTitle(kShareTitle, ui::kControlStateNormal);
  btnRight->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
  btnRight->titleLabel()->setFont(ui::Font::systemFontOfSize(17));
  btnRight->setBackgroundColor(ui::Color::clearColor());
  btnRight->addTarget(
      this, [this](ui::Control&) { actionShare(); }, ui::kControlEventTouchUpInside);
  // The negative fixed space shifts the button towards the screen edge.
  navigationItem().setRightBarButtonItems(
      {ui::BarButtonItem::fixedSpace(-10), std::make_shared<ui::BarButtonItem>(btnRight)});
}

void BookListenViewController::handleNotification(const ns::Notification& notification) {
  if (ov::is(notification, kUpdateBookSucessNotification)) {
    requestList();
  } else if (ov::is(notification, kUpdateListenPageNotification)) {
    // A reload is enough here, because isRead looks up the stored ids again for each cell and
    // header. Before the first reply there is no table and nothing to refresh.
    if (tableviewList) tableviewList->reloadData();
  }
}

// The units inside a group, or nil for a flat list, a section out of range or a group without a
// unit array. Callers compare their row with the count before reading.
ns::Value BookListenViewController::unitsOfSection(int64_t section) const {
  if (!bGroupFlag || section < 0 || section >= static_cast<int64_t>(mutDataArry.count()))
    return ns::Value();
  const ns::Value& units = mutDataArry.at(static_cast<size_t>(section))["group_info_list"];
  return units.isArray() ? units : ns::Value();
}

bool BookListenViewController::isRead(const ns::Value& unit) const {
  // Both sides are compared as text, so a stored "12" matches a unit id that arrives as the number
  // 12.
  const std::string id = text(unit["unit_id"]);
  const ns::Value ids = GlobalUtils::getNSMutableArryFromKey(kUnitIDArryKey);
  for (size_t i = 0; ids.isArray() && i < ids.count(); ++i)
    if (text(ids.at(i)) == id) return true;
  return false;
}

int64_t BookListenViewController::numberOfSectionsInTableView(ui::TableView&) {
  return static_cast<int64_t>(mutDataArry.count());
}

int64_t BookListenViewController::tableViewNumberOfRowsInSection(ui::TableView&,
                                                                 int64_t section) {
  // With three groups, states "0", "1", "0" and five units in the second, the sections have 0, 5
  // and 0 rows. A flat list has no rows at all.
  if (section < 0 || section >= static_cast<int64_t>(mutClickArry.size()) ||
      mutClickArry[static_cast<size_t>(section)] == "0" || !bGroupFlag)
    return 0;
  return static_cast<int64_t>(unitsOfSection(section).count());
}

std::shared_ptr<ui::TableViewCell> BookListenViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& ip) {
  // A cell of another class under this identifier gives null and is replaced by a new one.
  auto cell = std::dynamic_pointer_cast<GroupListenCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier));
  if (!cell) {
    cell = std::make_shared<GroupListenCell>(ui::TableViewCell::Style::Default, kCellIdentifier);
    cell->selectionStyle = ui::TableViewCell::SelectionStyle::None;
  }
  const ns::Value units = unitsOfSection(ip.section);
  if (bGroupFlag && ip.row >= 0 && ip.row < static_cast<int64_t>(units.count())) {
    const ns::Value& unit = units.at(static_cast<size_t>(ip.row));
    // Title and read mark are both set each time, because a reused cell still carries those of the
    // row it showed before.
    cell->labelTitle->setText(text(unit["unit_ename"]));
    cell->setBHaveRead(isRead(unit));
  }
  return cell;
}

std::optional<double> BookListenViewController::tableViewHeightForRowAtIndexPath(
    ui::TableView&, const ui::IndexPath&) {
  return kRowHeight;
}

std::optional<double> BookListenViewController::tableViewHeightForHeaderInSection(ui::TableView&,
                                                                                    int64_t) {
  return kSectionHeight;
}

std::shared_ptr<ui::View> BookListenViewController::tableViewViewForHeaderInSection(
    ui::TableView& table, int64_t section) {
  // A new header is made on each request, so its fold mark and read mark have to be restored from
  // the stored state.
  auto header = std::make_shared<SectionHeaderView>(
      ui::Rect(0, 0, table.frame().width(), kSectionHeight));
  header->setClipsToBounds(true);
  // The tag carries the section number to the click handler, which is how one action serves all
  // headers.
  header->btnClick->setTag(section);
  header->btnClick->addTarget(
      this, [this](ui::Control& c) { actionClickSection(c.tag()); },
      ui::kControlEventTouchUpInside);
  header->setBGroup(bGroupFlag);
  if (section >= 0 && section < static_cast<int64_t>(mutClickArry.size()))
    header->setBClick(ns::Value(mutClickArry[static_cast<size_t>(section)]).boolValue());
  // Out of range, the header is returned without a title rather than null.
  if (section < 0 || section >= static_cast<int64_t>(mutDataArry.count())) return header;
  const ns::Value& entry = mutDataArry.at(static_cast<size_t>(section));
  if (bGroupFlag) {
    header->labelTitle->setText(text(entry["group_cname"]));
  } else {
    header->labelTitle->setText(text(entry["unit_cname"]));
    // In a flat list the header stands for a unit and shows whether it was read; a group header
    // gets no such mark.
    header->setBHaveRead(isRead(entry));
  }
  return header;
}

// In a flat list a tap opens the unit itself. In a grouped one it folds the section open or shut,
// changing the stored state, the rows and the header's mark together.
void BookListenViewController::actionClickSection(int64_t section) {
  if (section < 0 || section >= static_cast<int64_t>(mutDataArry.count())) return;
  if (!bGroupFlag) {
    openUnit(mutDataArry.at(static_cast<size_t>(section)));
    return;
  }
  std::vector<ui::IndexPath> rows;
  // Counted from the data, not from the table, so the number is the same whether the section is
  // open or closed.
  const int64_t n = static_cast<int64_t>(unitsOfSection(section).count());
  for (int64_t r = 0; r < n; ++r) rows.push_back({section, r});
  // Null when the table has no header view for the section at the moment; the mark is then set
  // when the header is next built.
  auto header = std::dynamic_pointer_cast<SectionHeaderView>(
      tableviewList->headerViewForSection(section));
  std::string& state = mutClickArry[static_cast<size_t>(section)];
  if (state == "0") {
    // The state must change before the insertion: the table asks for the row count again during
    // the update, and it has to agree with the rows inserted.
    state = "1";
    tableviewList->insertRowsAtIndexPaths(rows, ui::TableViewRowAnimation::Top);
    if (header) header->setBClick(true);
    // Rows of the last section open at the end of the list, possibly out of view, so the table
    // moves to show the first of them.
    if (section == static_cast<int64_t>(mutDataArry.count()) - 1 && n > 0) {
      // As far as the content goes: a short list stays at its top.
      const ui::Rect first = tableviewList->rectForRowAtIndexPath({section, 0});
      // The row's position is measured in the whole content. In a table 600 high, a first row
      // ending at 700 is scrolled to the bottom edge, while one ending at 500 sends the list back
      // to its top.
      if (first.maxY() > tableviewList->frame().height())
        tableviewList->scrollToRowAtIndexPath({section, 0}, ui::TableViewScrollPosition::Bottom,
                                              true);
      else
        tableviewList->setContentOffset({0, 0}, true);
    }
  } else {
    // As with opening, the state goes first so that the section already counts 0 rows when the
    // table checks the deletion.
    state = "0";
    tableviewList->deleteRowsAtIndexPaths(rows, ui::TableViewRowAnimation::Top);
    if (header) header->setBClick(false);
  }
}

void BookListenViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                const ui::IndexPath& ip) {
  table.deselectRowAtIndexPath(ip, false);
  const ns::Value units = unitsOfSection(ip.section);
  // A row that no longer matches the data is ignored.
  if (ip.row < 0 || ip.row >= static_cast<int64_t>(units.count())) return;
  openUnit(units.at(static_cast<size_t>(ip.row)));
}

void BookListenViewController::openUnit(const ns::Value& unit) {
  // For a book with this flag set, tapping a unit does nothing, neither a push nor an event.
  if (flag(dicUser_books["is_piclisten"])) return;
  event("o_c4sqBTv8", {unit["unit_id"]});
  auto next = std::make_shared<DownLoadAndPlayViewController>();
  // Everything is handed over before the push, so the next screen has it when its view loads.
  // mutDataArry holds groups or units depending on the flag, so the two must travel together.
  next->bGroupFlag = bGroupFlag;
  next->strUnitName = text(unit["unit_ename"]);
  next->mutDataArry = mutDataArry;
  next->strUnitID = text(unit["unit_id"]);
  next->dicUser_books = dicUser_books;
  if (auto nav = navigationController()) nav->pushViewController(next, true);
}

void BookListenViewController::actionSelected() {
  auto select = std::make_shared<SelectBookViewController>();
  // Before the first reply there is no header view, and grade 0 is passed.
  select->iGrade = selectedView ? selectedView->iGrade() : 0;
  select->strCurrentBookID = text(dicUser_books["book_id"]);
  if (auto nav = navigationController()) nav->pushViewController(select, true);
  event("o_yqXEOP5Z");
}

void BookListenViewController::actionShare() {
  event("o_iQ7NiqRU");
  const ns::Value& book = dicUser_books["book_id"];
  // Held strongly by the success callback, so the screen is still there to present the share sheet
  // when the reply comes.
  auto screen = self();
  TNetWorkManager::sharedClient()->httpGetRequset(
      AppConfig::apiUrl(kSharePath),
      ns::Value::dict({{"book_id", book.isNil() ? ns::Value("") : book}}),
      [screen](const ns::Value& reply) {
        // A missing field is empty text: a reply without a link shares none.
        screen->strShareUrl = reply["share_url"].stringValue();
        // Link and title stay in members because didSelectSharePlatform needs them later, once the
        // user has chosen a platform.
        screen->strShareTitle = reply["share_title"].stringValue();
        screen->shareInfo(screen->strShareUrl, reply["share_content"].stringValue(),
                          screen->strShareTitle, 4);
      },
      [](const std::string&) {});
}

// Puts the chosen platform's channel word into the link before the share goes out. A platform
// without a channel word keeps the share data as it was, yet the event is sent all the same, with
// an empty word.
void BookListenViewController::didSelectSharePlatform(const std::string& platform,
                                                      svc::ShareData& data) {
  const std::string channel = DownLoadAndPlayViewController::channelWord(platform);
  const std::string link = DownLoadAndPlayViewController::shareLinkWithChannel(strShareUrl, channel);
  if (!channel.empty()) {
    data.setUrl(platform, link);
    data.setTitle(platform, strShareTitle);
  }
  event("o_pL68LZxE", {ns::Value(channel)});
}

void BookListenViewController::didFinishShare(const svc::ShareResponse& response) {
  // Cancelled and failed shares end here, so the event counts completed ones.
  if (response.responseCode != svc::kShareResponseSuccess) return;
  // A response naming no platform gives the empty channel word.
  event("o_uB2fQVyU", {ns::Value(DownLoadAndPlayViewController::channelWord(response.platform()))});
}

void BookListenViewController::scrollViewDidScroll(ui::ScrollView& scroll) {
  // Scroll callbacks that arrive during a slide are dropped, so the animation, which itself
  // resizes the table, does not start another.
  if (bSliding || !selectedView || !tableviewList) return;
  const double y = scroll.contentOffset().y;
  // Pulling the list below its top brings the header back and scrolling into the content hides it;
  // at exactly 0 the header stays as it is.
  if (y < 0)
    slideHeader(true);
  else if (y > 0)
    slideHeader(false);
}

// Moves header and table together. With a header of 100 in an area of 600, hiding puts the header
// at -100 and gives the table all 600; showing puts the header at 0 and the table at 100 with a
// height of 500.
void BookListenViewController::slideHeader(bool shown) {
  // Stays set until the completion below clears it, whether or not the animation ran to its end;
  // left set, it would stop the header from reacting to scrolling.
  bSliding = true;
  const double height = selectedView->cfHeight;
  const ui::Rect area = viewBg->bounds();
  // The animation block uses copies of the two pointers, so it does not depend on the screen, and
  // the completion refers to the screen weakly.
  auto header = selectedView;
  auto table = tableviewList;
  ui::View::animateWithDuration(
      kSlideDuration,
      [header, table, height, area, shown] {
        const ui::Rect h = header->frame();
        header->setFrame({h.x(), shown ? 0 : -height, h.width(), height});
        if (shown)
          table->setFrame({0, height, area.width(), area.height() - height});
        else
          table->setFrame({0, 0, area.width(), area.height()});
      },
      [weak = std::weak_ptr<BookListenViewController>(self())](bool) {
        if (auto screen = weak.lock()) screen->bSliding = false;
      });
}
