/*
 * Lists the textbooks of one grade and changes the child's textbook on a tap. Loading the view
 * starts requestList, whose reply ends in listArrived or listFailed; both drop results of a grade
 * that is no longer iGrade, and both show a list through loadData, from the network or from the
 * stored copy. The list, grade bar and drop-down are built by createView when the first list is
 * shown, so until then there is just the loading or error view. Choosing a grade runs the same
 * request again. A tap on a row either closes the screen or goes to changeBook.
 */
#include "listening/SelectBookViewController.h"

#include <numbers>

#include "app/AppConfig.h"
#include "app/Common/TErrorView.h"
#include "app/Common/ViewCategory.h"
#include "app/FrameLinks.h"
#include "app/GlobalUtils.h"
#include "app/LocalGlobalUtils.h"
#include "app/QDLoadingView.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "kit/Additions/NotificationAdditions.h"
#include "kit/OVCheckNetWork.h"
#include "listening/BookSelectCell.h"
#include "listening/BookSelectDropView.h"
#include "listening/ListeningCommon.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"

using listening::event;

// Saving and reading back both build the key here, so the two must stay in step: grade 3 gives
// "english3".
std::string SelectBookViewController::listKey(int64_t grade) {
  return "english" + std::to_string(grade);
}

std::string SelectBookViewController::getGrade(int64_t grade) {
  return listening::gradeName(grade);
}

// Works only while a shared_ptr owns the screen, so it must not be called from a constructor.
std::shared_ptr<SelectBookViewController> SelectBookViewController::self() {
  return std::static_pointer_cast<SelectBookViewController>(shared_from_this());
}

void SelectBookViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle(kTitle);
  const ui::Rect screen = view()->bounds();
  imageViewBg = std::make_shared<ui::ImageView>(
      ui::Rect(0, kNavViewHeight, screen.width(), screen.height() - kNavViewHeight));
  imageViewBg->setBackgroundColor(ui::Color::whiteColor());
  imageViewBg->setUserInteractionEnabled(true);
  view()->addSubview(imageViewBg);

  viewBg = std::make_shared<ui::View>(imageViewBg->bounds());
  viewBg->setBackgroundColor(ui::Color::clearColor());
  // Clipping cuts off the drop-down while it is parked above the top edge and while it slides in.
  viewBg->setClipsToBounds(true);
  imageViewBg->addSubview(viewBg);

  loadingView = std::make_shared<QDLoadingView>(viewBg->bounds());
  loadingView->setBLoadingBg(false);
  viewBg->addSubview(loadingView);
  loadingView->showLoading();
  requestList();
}

void SelectBookViewController::requestList() {
  // The reply belongs to the grade asked for now, whatever is listed when it
  // arrives.
  const int64_t grade = iGrade;
  auto screen = self();
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kListPath),
      ns::Value::dict({{"subject", "english"}, {"clazz_level", std::to_string(grade)}}),
      [screen, grade](const ns::Value& reply) {
        // An answer that is not a success counts as a failure of type 1, so the stored list gets
        // its chance here too.
        if (listening::isSuccessReply(reply))
          screen->listArrived(grade, reply);
        else
          screen->listFailed(grade, 1);
        if (screen->loadingView) screen->loadingView->hideLoading();
      },
      [screen, grade](const std::string& message) {
        FrameLinks::console("book list of grade " + std::to_string(grade) + " failed: " + message);
        // The error type depends on the connection: 8 when a network type is reported, 0 when
        // there is none.
        screen->listFailed(grade, OVCheckNetWork::dataNetworkTypeFromStatusBar() != 0 ? 8 : 0);
        if (screen->loadingView) screen->loadingView->hideLoading();
      });
}

void SelectBookViewController::listArrived(int64_t grade, const ns::Value& reply) {
  // Stored before the grade check, so a late list is still kept for its own grade although it is
  // not shown.
  GlobalUtils::saveDictionaryWithKey(reply, listKey(grade));
  if (grade != iGrade) return;
  loadData(reply);
  event("o_7stfAE6G", ns::Value::dict({{"s0", strCurrentBookID}}));
}

void SelectBookViewController::listFailed(int64_t grade, int32_t errorType) {
  if (grade != iGrade) return;
  // A stored list takes the place of the error view, so the parent sees no sign of the failure;
  // the error appears when nothing was stored for this grade.
  const ns::Value stored = GlobalUtils::getDictionaryFromKey(listKey(grade));
  if (stored.isDictionary()) {
    loadData(stored);
    return;
  }
  auto error = std::make_shared<TErrorView>(viewBg->bounds(), errorType);
  error->setBackgroundColor(ui::Color::whiteColor());
  // The error view sits inside this screen's own view tree, so a strong reference in its block
  // would form a cycle and keep the screen alive.
  std::weak_ptr<SelectBookViewController> weak = self();
  error->refreshBlock = [weak] {
    if (auto screen = weak.lock()) screen->requestList();
  };
  viewBg->addSubview(error);
}

void SelectBookViewController::loadData(const ns::Value& reply) {
  // Starts from a fresh array, so a reply without a "book_list" array shows an empty list instead
  // of the previous grade's books.
  mutBookList = ns::Value::array();
  const ns::Value& books = reply["book_list"];
  if (books.isArray())
    for (size_t i = 0; i < books.count(); ++i) mutBookList.push(books.at(i));
  // Must come before reloadData, because the first call is what creates the table.
  createView();
  tableviewList->reloadData();
}

// The order of the steps sets the stacking: the table lies lowest, the drop-down above it and the
// grade bar on top, so the drop-down slides out from behind the bar. Later steps also use the
// views of earlier ones. On later calls the existing views are left as they are, so the bar's
// title is kept up by chooseGrade.
void SelectBookViewController::createView() {
  const ui::Rect area = viewBg->bounds();
  if (!tableviewList) {
    tableviewList = std::make_shared<ui::TableView>(area, ui::TableView::Style::Plain);
    tableviewList->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self()));
    tableviewList->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self()));
    tableviewList->separatorStyle = ui::TableView::SeparatorStyle::None;
    app::view::deleteLineWhenNoData(*tableviewList);
    viewBg->addSubview(tableviewList);
  }
  if (!dropView) {
    dropView = std::make_shared<BookSelectDropView>(
        ui::Rect(0, 0, area.width(), BookSelectDropView::kHeight));
    dropView->setICurrentGrade(iGrade);
    std::weak_ptr<SelectBookViewController> weak = self();
    dropView->blockIGrade = [weak](int64_t grade) {
      if (auto screen = weak.lock()) screen->chooseGrade(grade);
    };
    viewBg->addSubview(dropView);
  }
  if (!viewCombox1) {
    viewCombox1 = std::make_shared<ui::View>(ui::Rect(0, 0, area.width(), kBarHeight));
    viewCombox1->setBackgroundColor(ui::Color::clearColor());
    viewBg->addSubview(viewCombox1);
    // The table was made with the full area and now gives up the top 48 points to the bar.
    tableviewList->setFrame({0, kBarHeight, area.width(), area.height() - kBarHeight});
    // Parked closed above the content area; hidden there as well, since the
    // clipping that hides it on a phone is not something a headless screen
    // print knows about.
    dropView->setFrame({0, -BookSelectDropView::kHeight, area.width(), BookSelectDropView::kHeight});
    dropView->setHidden(true);
  }
  if (!btnShowDate1) {
    btnShowDate1 = std::make_shared<ui::Button>(viewCombox1->bounds());
    btnShowDate1->setTitle(getGrade(iGrade), ui::kControlStateNormal);
    btnShowDate1->titleLabel()->setFont(ui::Font::systemFontOfSize(15));
    btnShowDate1->setTitleColor(ui::Color::blackColor(), ui::kControlStateNormal);
    btnShowDate1->setBackgroundColor(ui::Color::rgb255(240, 240, 241));
    btnShowDate1->addTarget(
        this, [this](ui::Control&) { actionTouchMonthData1(); }, ui::kControlEventTouchUpInside);
    viewCombox1->addSubview(btnShowDate1);
  }
  if (!btnArrowDown) {
    // Ends 15 points from the right edge and is centred in the bar: (48 - 7) / 2 = 20.5 from the
    // top.
    btnArrowDown = std::make_shared<ui::Button>(
        ui::Rect(area.width() - 15 - 17, (kBarHeight - 7) / 2, 17, 7));
    btnArrowDown->setImage(ui::Image::named("rankArrowDown.png"), ui::kControlStateNormal);
    btnArrowDown->addTarget(
        this, [this](ui::Control&) { actionTouchMonthData1(); }, ui::kControlEventTouchUpInside);
    viewCombox1->addSubview(btnArrowDown);
  }
}

void SelectBookViewController::actionTouchMonthData1() {
  // bShow changes only when the animation ends, so a tap while it runs goes
  // the same way again.
  const bool opening = !bShow;
  const ui::Rect bar = viewCombox1->frame();
  // Shown before the slide starts, or the opening would not be seen; when closing, it is hidden in
  // the completion, after the slide has been seen.
  if (opening) dropView->setHidden(false);
  ui::View::animateWithDuration(
      kDropDuration,
      [this, opening, bar] {
        // Turns on from the current angle, so opening and then closing brings the arrow back to
        // where it began.
        btnArrowDown->setTransform(btnArrowDown->transform().rotated(std::numbers::pi));
        // Open, the drop-down's top lines up with the bar's top and its first 48 points lie behind
        // the bar.
        dropView->setFrame({bar.x(), opening ? bar.y() : -BookSelectDropView::kHeight, bar.width(),
                            BookSelectDropView::kHeight});
      },
      [weak = std::weak_ptr<SelectBookViewController>(self()), opening](bool) {
        auto screen = weak.lock();
        if (!screen) return;
        screen->bShow = opening;
        screen->dropView->setHidden(!screen->bShow);
      });
}

// iGrade has to change first, since requestList reads it and replies are compared with it. The
// last call is a toggle: it closes the drop-down because bShow is true once the opening has
// finished.
void SelectBookViewController::chooseGrade(int64_t grade) {
  iGrade = grade;
  event("o_CO2fuxVP", ns::Value::dict({{"s0", strCurrentBookID}, {"s1", std::to_string(grade)}}));
  requestList();
  btnShowDate1->setTitle(getGrade(grade), ui::kControlStateNormal);
  actionTouchMonthData1();
}

int64_t SelectBookViewController::tableViewNumberOfRowsInSection(ui::TableView&, int64_t) {
  return static_cast<int64_t>(mutBookList.count());
}

std::shared_ptr<ui::TableViewCell> SelectBookViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<BookSelectCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier));
  if (!cell) {
    cell = std::make_shared<BookSelectCell>(ui::TableViewCell::Style::Default, kCellIdentifier);
    cell->setBackgroundColor(ui::Color::clearColor());
    cell->selectionStyle = ui::TableViewCell::SelectionStyle::None;
  }
  // The range is checked while the row is still signed; a negative row cast to size_t would become
  // a huge index.
  if (indexPath.row >= 0 && indexPath.row < static_cast<int64_t>(mutBookList.count()))
    cell->setDicInfo(mutBookList.at(static_cast<size_t>(indexPath.row)));
  return cell;
}

std::optional<double> SelectBookViewController::tableViewHeightForRowAtIndexPath(
    ui::TableView&, const ui::IndexPath&) {
  return kRowHeight;
}

void SelectBookViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                const ui::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  if (indexPath.row < 0 || indexPath.row >= static_cast<int64_t>(mutBookList.count())) return;
  // Taken as text, so that it can be compared with strCurrentBookID whatever type the reply used
  // for it.
  const std::string bookId =
      mutBookList.at(static_cast<size_t>(indexPath.row))["book_id"].description();
  // The child already has this book, so the screen closes without a request or a notification. If
  // the current ID is not a legal string, the tap goes on to the change request.
  if (GlobalUtils::isLegalString(ns::Value(strCurrentBookID)) && strCurrentBookID == bookId) {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    return;
  }
  changeBook(bookId);
}

void SelectBookViewController::changeBook(const std::string& bookId) {
  event("o_Nj7JpJ9S", ns::Value::dict({{"s0", strCurrentBookID}, {"s1", bookId}}));
  GlobalUtils::showMessageToView(kChangingText, view());
  std::weak_ptr<SelectBookViewController> weak = self();
  // Without the screen (gone meanwhile) only the status is shown.
  auto finish = [weak](bool changed) {
    auto screen = weak.lock();
    // The progress message hangs on this screen's view, so it is taken away first, before the
    // result is shown.
    if (screen) GlobalUtils::dismissMBHudFromView(screen->view());
    if (changed)
      GlobalUtils::showSuccessWithStatus(kChangedText);
    else
      GlobalUtils::showErrorWithStatus(kChangeFailedText);
    if (!screen) return;
    if (changed) {
      ov::postNotification(kUpdateBookSucessNotification);
      if (auto nav = screen->navigationController()) nav->popViewControllerAnimated(true);
    }
    if (screen->loadingView) screen->loadingView->hideLoading();
  };
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kUpdatePath),
      ns::Value::dict({{"subject", "ENGLISH"},
                       {"book_id", bookId},
                       {"sid", ns::Value(LocalGlobalUtils::getCurrentChildrenId())}}),
      [finish](const ns::Value& reply) { finish(listening::isSuccessReply(reply)); },
      [finish](const std::string&) { finish(false); });
}
