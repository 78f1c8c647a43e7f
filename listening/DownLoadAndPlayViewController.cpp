/*
 * Shows one unit's sentences grouped by lesson, downloads their audio and plays them in order. A
 * reply, fresh or stored, goes through loadData, which builds the rows and starts the download
 * behind a progress cover; when that ends, the cover lifts and the shared player gets the rows as
 * one flat list. The table's nested lists and the player's flat list hold the same row objects, so
 * a flag set on the player's current row shows after a table reload. The player reports back
 * through handlers that must be installed before it is used. The next unit runs through the same
 * steps on the same screen, and the back button stops the download and the player.
 */
#include "listening/DownLoadAndPlayViewController.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "app/AppConfig.h"
#include "app/Common/TErrorView.h"
#include "app/Common/ViewCategory.h"
#include "app/GlobalUtils.h"
#include "app/LocalGlobalUtils.h"
#include "app/QDLoadingView.h"
#include "app/TNetWorkManager.h"
#include "app/TNetWorkManagerFiles.h"
#include "kit/Additions/NotificationAdditions.h"
#include "kit/OVCheckNetWork.h"
#include "listening/DownLoadView.h"
#include "listening/LessonHeaderView.h"
#include "listening/ListeningCommon.h"
#include "listening/QDAudioInfoMessageFrame.h"
#include "listening/QDListeningPlayerManager.h"
#include "listening/QDPlayerViewCell.h"
#include "platform/av/AudioSession.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/NavigationItem.h"
#include "platform/uikit/StatusHUD.h"

namespace {

// Events recorded once per app process.
std::atomic<bool> gFirstPlayTapSeen{false};
std::atomic<bool> gFirstPauseSeen{false};

// Whole seconds, rounded down: a stay from 10.9 to 12.1 is later counted as 12 - 10 = 2.
int64_t nowSeconds() {
  return static_cast<int64_t>(std::floor(dispatch::Clock::wallSeconds()));
}

}  // namespace

// Clears both flags, so the first play tap and the first pause are recorded again within one
// process.
void DownLoadAndPlayViewController::resetOncePerProcessEventsForTesting() {
  gFirstPlayTapSeen = false;
  gFirstPauseSeen = false;
}

// Works only while a shared pointer owns the screen, so it can't be called from the constructor.
std::shared_ptr<DownLoadAndPlayViewController> DownLoadAndPlayViewController::self() {
  return std::static_pointer_cast<DownLoadAndPlayViewController>(shared_from_this());
}

// Read as text, so a numeric id and a text id give the same result. It is also the first half of
// the key a unit's reply is stored under.
std::string DownLoadAndPlayViewController::bookId() const {
  return dicUser_books["book_id"].description();
}

void DownLoadAndPlayViewController::event(const std::string& op, ns::Value etc) const {
  listening::event(op, std::move(etc));
}

void DownLoadAndPlayViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle(strUnitName);
  const ui::Rect screen = view()->bounds();
  imageViewBg = std::make_shared<ui::ImageView>(
      ui::Rect(0, kNavViewHeight, screen.width(), screen.height() - kNavViewHeight));
  imageViewBg->setBackgroundColor(ui::Color::rgb255(243, 243, 247));
  imageViewBg->setUserInteractionEnabled(true);
  imageViewBg->setClipsToBounds(true);
  view()->addSubview(imageViewBg);
  viewBg = std::make_shared<ui::View>(imageViewBg->bounds());
  viewBg->setBackgroundColor(ui::Color::clearColor());
  viewBg->setClipsToBounds(true);
  imageViewBg->addSubview(viewBg);

  const ui::Rect area = viewBg->bounds();
  loadingView =
      std::make_shared<QDLoadingView>(ui::Rect(10, 0, area.width() - 20, area.height()));
  loadingView->setBLoadingBg(false);
  viewBg->addSubview(loadingView);
  loadingView->showLoading();

  // Comes before the request, so that the player reports to this screen, and not to an earlier
  // one, by the time the rows arrive.
  setPlayerParam();
  requestList();
  noticiWifi();

  // Left only through the back button, whose hook does the clean-up.
  keepsSwipeBackOff = true;
  if (auto nav = navigationController())
    if (auto gesture = nav->interactivePopGestureRecognizer()) gesture->setEnabled(false);

  // The playback category keeps the sentences audible when the device's silent switch is on.
  av::AudioSession::shared().setCategory(av::kAudioSessionCategoryPlayback);
  av::AudioSession::shared().setActive(true);

  btnRight = std::make_shared<ui::Button>(ui::Rect(0, 0, 44, 44));
  btnRight->setTitle("分享", ui::kControlStateNormal);
  btnRight->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
  btnRight->titleLabel()->setFont(ui::Font::systemFontOfSize(17));
  btnRight->addTarget(
      this, [this](ui::Control&) { actionShare(); }, ui::kControlEventTouchUpInside);
  // The negative space pulls the button 10 points closer to the screen edge.
  navigationItem().setRightBarButtonItems(
      {ui::BarButtonItem::fixedSpace(-10), std::make_shared<ui::BarButtonItem>(btnRight)});
}

void DownLoadAndPlayViewController::viewWillAppear(bool animated) {
  TBaseViewController::viewWillAppear(animated);
  // Restarts at each appearance, so time spent under another screen is not counted.
  lldBeginViewTime = nowSeconds();
}

void DownLoadAndPlayViewController::viewWillDisappear(bool animated) {
  TBaseViewController::viewWillDisappear(animated);
  lldEndVieTime = nowSeconds();
  const int64_t seconds = lldEndVieTime - lldBeginViewTime;
  // A stay that begins and ends in the same clock second gives 0 and is not recorded.
  if (seconds >= 1)
    event("o_QLlCmoql", ns::Value::dict({{"s0", std::to_string(seconds)},
                                         {"s1", bookId()},
                                         {"s2", strUnitID}}));
}

bool DownLoadAndPlayViewController::navigationShouldPopOnBackButton() {
  // The download goes first: its completion hands the rows to the player, which would refill the
  // list emptied below.
  TNetWorkManagerFiles::sharedClient()->cancelAllAudioUrls();
  auto player = QDListeningPlayerManager::sharePlayerManager();
  player->stopAudio();
  // No list at all, so the shared player does not keep this unit's sentences after the screen is
  // left.
  player->setMutArryPlayerList(std::nullopt);
  // Lets the list of units show a unit downloaded here as read.
  ov::postNotification(kUpdateListenPageNotification);
  return TBaseViewController::navigationShouldPopOnBackButton();
}

void DownLoadAndPlayViewController::setPlayerParam() {
  auto player = QDListeningPlayerManager::sharePlayerManager();
  player->bSpeakCircle = true;
  // Strong on purpose: the shared player keeps the last unit screen until
  // the next visit replaces the handlers.
  auto screen = self();
  player->blockPlayerState = [screen](int32_t state) { screen->playerStateChanged(state); };
  player->blockIndex = [screen](int64_t index) { screen->playerIndexChanged(index); };
}

void DownLoadAndPlayViewController::noticiWifi() {
  // Only a message: the unit request is already on its way and does not wait for it. A stored user
  // default turns the message off.
  if (OVCheckNetWork::dataNetworkTypeFromStatusBar() >= 2 &&
      !ns::UserDefaults::standard()->boolForKey(kDontNoticeWifiKey))
    GlobalUtils::showMessage(kCellularText);
}

void DownLoadAndPlayViewController::requestList() {
  // The handlers hold the screen, so it lives until the request is answered, even if it has been
  // left by then.
  auto screen = self();
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kUnitPath),
      ns::Value::dict({{"subject", "ENGLISH"},
                       {"unit_id", strUnitID},
                       {"sid", ns::Value(LocalGlobalUtils::getCurrentChildrenId())}}),
      [screen](const ns::Value& reply) {
        if (listening::isSuccessReply(reply)) {
          // Stored under the book id followed by the unit id, so book "12" and unit "345" give
          // "12345". unitFailed reads the same key.
          GlobalUtils::saveDictionaryWithKey(reply, screen->bookId() + screen->strUnitID);
          screen->loadData(reply);
        } else {
          // An answered but refused request falls back to the stored reply just as a failed one
          // does; only the kind of error view differs.
          screen->unitFailed(1);
        }
        if (screen->loadingView) screen->loadingView->hideLoading();
      },
      [screen](const std::string&) {
        if (screen->loadingView) screen->loadingView->hideLoading();
        screen->unitFailed(listening::failedRequestType());
      });
}

void DownLoadAndPlayViewController::unitFailed(int32_t errorType) {
  // The retry ends up in an error view inside viewBg, which this screen holds. A strong pointer
  // there would make the two keep each other alive.
  std::weak_ptr<DownLoadAndPlayViewController> weak = self();
  listening::showStoredReplyOrError(
      bookId() + strUnitID, viewBg, errorType, ui::Color::whiteColor(),
      [this](const ns::Value& stored) { loadData(stored); },
      [weak] {
        if (auto screen = weak.lock()) screen->requestList();
      });
}

void DownLoadAndPlayViewController::loadData(const ns::Value& reply) {
  mutLessonList = ns::Value::array();
  const ns::Value& lessons = reply["unit"]["lesson_list"];
  // Anything but an array leaves the lesson list empty, which gives a table without sections and a
  // download without urls.
  if (lessons.isArray())
    for (size_t i = 0; i < lessons.count(); ++i) mutLessonList.push(lessons.at(i));

  mutMessageFrameInfo.clear();
  ns::Value urls = ns::Value::array();
  for (size_t l = 0; l < mutLessonList.count(); ++l) {
    // Each lesson gets a list, even one without playable sentences, so a section number means the
    // same lesson here and in mutLessonList. Lessons with 3, 0 and 2 sentences give lists of those
    // sizes, and section 2 still finds the third title.
    std::vector<std::shared_ptr<QDAudioInfoMessageFrame>> rows;
    const ns::Value& sentences = mutLessonList.at(l)["sentence_list"];
    for (size_t s = 0; sentences.isArray() && s < sentences.count(); ++s) {
      const ns::Value& sentence = sentences.at(s);
      // A sentence without audio could never play: no row, no download.
      if (!GlobalUtils::isLegalString(sentence["wave_uri"])) continue;
      const std::string url = sentence["wave_uri"].description();
      auto frame = std::make_shared<QDAudioInfoMessageFrame>();
      frame->setMessage(std::make_shared<QDAudioInfoMessage>(
          QDAudioInfoMessage{url, sentence["entext"].stringValue()}));
      rows.push_back(frame);
      urls.push(url);
    }
    mutMessageFrameInfo.push_back(std::move(rows));
  }
  // Must come before the next two calls: the reload needs the table, and the download's handlers
  // use the progress cover without checking for it.
  createView();
  tableviewList->reloadData();
  beginDownLoadUrls(urls);
}

std::optional<ns::Value> DownLoadAndPlayViewController::nextUnit() const {
  // Gathers the unit lists to search: one per group in a grouped book, otherwise the single plain
  // list. The pointers refer into dicUser_books, so nothing is copied until a unit is returned.
  std::vector<const ns::Value*> lists;
  if (bGroupFlag) {
    const ns::Value& groups = dicUser_books["group_list"];
    for (size_t g = 0; groups.isArray() && g < groups.count(); ++g)
      lists.push_back(&groups.at(g)["group_info_list"]);
  } else {
    lists.push_back(&dicUser_books["unit_list"]);
  }
  for (const ns::Value* units : lists) {
    if (!units->isArray()) continue;
    for (size_t i = 0; i < units->count(); ++i) {
      const ns::Value& id = units->at(i)["unit_id"];
      if (!GlobalUtils::isLegalString(id.description()) || id.description() != strUnitID) continue;
      // The next unit is looked for only within the list that holds the current one. With groups
      // [A, B] and [C], A leads to B, while B has no next unit.
      if (i + 1 < units->count()) return units->at(i + 1);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void DownLoadAndPlayViewController::createView() {
  const ui::Rect area = viewBg->bounds();
  // Each part is built on the first call only. Later calls, after a retry or for the next unit,
  // refresh the next button and raise the cover again.
  if (!tableviewList) {
    tableviewList = std::make_shared<ui::TableView>(
        ui::Rect(0, 0, area.width(), area.height() - kBarHeight), ui::TableView::Style::Plain);
    tableviewList->sectionHeaderHeight = kHeaderHeight;
    tableviewList->separatorStyle = ui::TableView::SeparatorStyle::None;
    tableviewList->setBackgroundColor(ui::Color::whiteColor());
    app::view::deleteLineWhenNoData(*tableviewList);
    // Held weakly by the table, since the screen already owns the table.
    tableviewList->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self()));
    tableviewList->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self()));
    viewBg->addSubview(tableviewList);
  }
  if (!viewPlayerBg) {
    viewPlayerBg = std::make_shared<ui::View>(
        ui::Rect(50, area.height() - kBarHeight, area.width() - 100, kBarHeight));
    viewPlayerBg->setBackgroundColor(ui::Color::rgb255(243, 243, 247));
    viewBg->addSubview(viewPlayerBg);
    // Two equal buttons with a gap of 10. If the area is 320 wide, the bar is 220 and each button
    // 105: one spans 0 to 105, the other 115 to 220.
    const double width = viewPlayerBg->bounds().width() / 2 - 5;
    btnNext = std::make_shared<ui::Button>(ui::Rect(0, 12, width, 35));
    btnNext->setTitle(bGroupFlag ? "下一课" : "下一单元", ui::kControlStateNormal);
    btnNext->addTarget(
        this, [this](ui::Control&) { actionNext(); }, ui::kControlEventTouchUpInside);
    viewPlayerBg->addSubview(btnNext);
    btnReListen = std::make_shared<ui::Button>(ui::Rect(btnNext->frame().maxX() + 10, 12, width, 35));
    btnReListen->setBackgroundColor(ui::Color::rgb255(245, 113, 40));
    btnReListen->addTarget(
        this, [this](ui::Control&) { actionReListen(); }, ui::kControlEventTouchUpInside);
    viewPlayerBg->addSubview(btnReListen);
  }
  // Worked out on each call because strUnitID changes when the next unit opens. At the last unit
  // of a list the button turns grey and stops taking taps.
  const bool hasNext = nextUnit().has_value();
  btnNext->setUserInteractionEnabled(hasNext);
  btnNext->setBackgroundColor(hasNext ? ui::Color::rgb255(91, 107, 217) : ui::Color::grayColor());
  // Added last and as large as the whole area, so it hides the table and the buttons until the
  // audio is there.
  if (!downLoadView) {
    downLoadView = std::make_shared<DownLoadView>(area);
    downLoadView->setBackgroundColor(ui::Color::whiteColor());
    viewBg->addSubview(downLoadView);
  }
  // An earlier download may have left it transparent.
  downLoadView->setAlpha(1);
}

void DownLoadAndPlayViewController::removeErrorViews() {
  for (const auto& sub : viewBg->subviews())
    if (std::dynamic_pointer_cast<TErrorView>(sub)) sub->removeFromSuperview();
}

void DownLoadAndPlayViewController::addErrorView(std::shared_ptr<ui::View> error) {
  // Clears the previous error view first, so repeated failures do not stack up. The new one goes
  // on top, and its white background hides the cover and the table.
  removeErrorViews();
  error->setBackgroundColor(ui::Color::whiteColor());
  viewBg->addSubview(std::move(error));
}

void DownLoadAndPlayViewController::beginDownLoadUrls(const ns::Value& urls) {
  auto screen = self();
  TNetWorkManagerFiles::sharedClient()->downLoadAudioUrls(
      urls, [screen](double fraction) { screen->downLoadView->setCfProgressValue(fraction); },
      [screen, urls] {
        screen->event("o_2DgC1z7I",
                      ns::Value::dict({{"s0", screen->bookId()}, {"s1", screen->strUnitID}}));
        // A finished download is what marks the unit as read; a failed one leaves the stored ids
        // alone.
        screen->saveUnitIDToLocal();
        screen->downLoadView->setAlpha(0);
        // Back to zero while hidden, so the next download does not open with a full bar.
        screen->downLoadView->setCfProgressValue(0);
        screen->mutPlayerList.clear();
        // Joins the lessons in order: sizes 3, 0 and 2 put the first lesson at 0 to 2 and the
        // third at 3 and 4. Only the pointers are copied, so the table and the player share the
        // rows.
        for (const auto& rows : screen->mutMessageFrameInfo)
          screen->mutPlayerList.insert(screen->mutPlayerList.end(), rows.begin(), rows.end());
        if (!screen->mutPlayerList.empty()) {
          QDListeningPlayerManager::sharePlayerManager()->setMutArryPlayerList(
              screen->mutPlayerList);
          return;
        }
        // Reached when no lesson had a sentence with audio. The player's list is not set in that
        // case.
        auto empty = std::make_shared<TErrorView>(screen->viewBg->bounds(), 8, kEmptyText,
                                                  kRetryTitle);
        empty->refreshBlock = screen->retry(urls);
        screen->addErrorView(empty);
      },
      [screen, urls](const std::string&) {
        // The cover stays up beneath the error view, so a retry shows its progress there.
        screen->downLoadView->setAlpha(1);
        auto error = std::make_shared<TErrorView>(screen->viewBg->bounds(), 8);
        error->refreshBlock = screen->retry(urls);
        screen->addErrorView(error);
      });
}

std::function<void()> DownLoadAndPlayViewController::retry(const ns::Value& urls) {
  // Held by an error view inside the screen: weak, so the two do not hold
  // each other.
  std::weak_ptr<DownLoadAndPlayViewController> weak = self();
  // The urls are copied into the handler, so a retry repeats the same download without asking for
  // the unit again.
  return [weak, urls] {
    if (auto screen = weak.lock()) screen->beginDownLoadUrls(urls);
  };
}

void DownLoadAndPlayViewController::saveUnitIDToLocal() {
  ns::Value ids = GlobalUtils::getNSMutableArryFromKey(kUnitIDArryKey);
  // A missing or unusable stored value starts a new list.
  if (!ids.isArray()) ids = ns::Value::array();
  // Ids are compared as text, so the number 12 and the text "12" count as one unit. A known id
  // returns before the save, which keeps the list free of repeats.
  for (size_t i = 0; i < ids.count(); ++i)
    if (ids.at(i).description() == strUnitID) return;
  ids.push(strUnitID);
  GlobalUtils::saveNSMutableArryWithKey(ids, kUnitIDArryKey);
}

void DownLoadAndPlayViewController::showVolumeHint() {
  // The flag is set only once the hint has been shown. A tap with the sound on leaves it unset, so
  // turning the volume to zero later still brings the hint, once per screen.
  if (showVolume || av::AudioSession::shared().outputVolume() > 0) return;
  ui::StatusHUD::showImage(ui::Image::named("icon_net_error"), kSilentText);
  showVolume = true;
}

void DownLoadAndPlayViewController::actionReListen() {
  // The exchange sets the flag and returns its old value in one step, so only the first tap in the
  // process gets through.
  if (!gFirstPlayTapSeen.exchange(true))
    event("o_f5o8EwRV", ns::Value::dict({{"s0", bookId()}, {"s1", strUnitID}}));
  showVolumeHint();
  auto player = QDListeningPlayerManager::sharePlayerManager();
  // Has to agree with setPlayTitle, which names the button after what the next tap does. While
  // waiting between two sentences the title offers a pause, and the tap stops the player.
  switch (player->playerState()) {
    case QDListeningPlayerManager::kStateStopped:
      player->playByIndex(player->iCurrentIndex());
      break;
    case QDListeningPlayerManager::kStatePlaying:
      if (!gFirstPauseSeen.exchange(true))
        event("o_nIgwdkBH", ns::Value::dict({{"s0", bookId()}, {"s1", strUnitID}}));
      player->pauseAudio();
      break;
    case QDListeningPlayerManager::kStatePaused:
      player->rePlay();
      break;
    case QDListeningPlayerManager::kStateWaiting:
      // Cancels the pending advance; the finished sentence stays current.
      player->stopAudio();
      break;
    default:
      break;
  }
}

void DownLoadAndPlayViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                     const ui::IndexPath& ip) {
  showVolumeHint();
  table.deselectRowAtIndexPath(ip, true);
  // Turns section and row into the player's flat index by adding the sizes of the sections before
  // it. With sizes 3, 0 and 2, row 1 of section 2 is 1 + 3 + 0 = 4.
  int64_t flat = ip.row;
  for (int64_t s = 0; s < ip.section && s < static_cast<int64_t>(mutMessageFrameInfo.size()); ++s)
    flat += static_cast<int64_t>(mutMessageFrameInfo[static_cast<size_t>(s)].size());
  auto player = QDListeningPlayerManager::sharePlayerManager();
  // An index of -1 means no sentence has been chosen yet and counts as the first one.
  const int64_t current = player->iCurrentIndex() == -1 ? 0 : player->iCurrentIndex();
  const int32_t state = player->playerState();
  // A tap on the current row pauses, resumes or cancels the wait, like the button. Any other row,
  // or a stopped player, starts from the tapped sentence.
  if (flat == current && state != QDListeningPlayerManager::kStateStopped) {
    if (state == QDListeningPlayerManager::kStatePlaying)
      player->pauseAudio();
    else if (state == QDListeningPlayerManager::kStatePaused)
      player->rePlay();
    else if (state == QDListeningPlayerManager::kStateWaiting)
      player->stopAudio();
    return;
  }
  player->playByIndex(flat);
}

void DownLoadAndPlayViewController::setPlayTitle(int64_t index, int32_t state) {
  // The start title is kept for a stopped player at the first sentence. Stopped at index 2 gives
  // the resume title, and playing at index 0 the pause title.
  std::string title = kStartTitle;
  if (index >= 1 || state != QDListeningPlayerManager::kStateStopped)
    title = (state == QDListeningPlayerManager::kStatePlaying ||
             state == QDListeningPlayerManager::kStateWaiting)
                ? kPauseTitle
                : kResumeTitle;
  // The handlers are installed before the button exists, so an early report from the player finds
  // it null.
  if (btnReListen) btnReListen->setTitle(title, ui::kControlStateNormal);
}

void DownLoadAndPlayViewController::playerStateChanged(int32_t state) {
  auto player = QDListeningPlayerManager::sharePlayerManager();
  if (auto cur = player->curMessageFrame()) {
    if (state == QDListeningPlayerManager::kStatePlaying) {
      cur->setBPlaying(true);
    } else if (state == QDListeningPlayerManager::kStateWaiting) {
      // The row stays marked through the gap after its sentence, while the list already moves on
      // to the next one. The move is skipped while the user's own scrolling holds the list.
      cur->setBPlaying(true);
      if (!bNotAutoDrop) followScroll();
    } else {
      cur->setBPlaying(false);
    }
  }
  setPlayTitle(player->iCurrentIndex(), state);
  // The flags live in the row objects, and the visible cells pick them up only when reloaded.
  if (tableviewList) tableviewList->reloadData();
}

void DownLoadAndPlayViewController::playerIndexChanged(int64_t index) {
  auto player = QDListeningPlayerManager::sharePlayerManager();
  auto cur = player->curMessageFrame();
  if (cur) cur->setBSpeaking(true);
  // Clears every other row, so that at most one is marked as spoken. Without a current row, all of
  // them are cleared.
  if (const auto& list = player->mutArryPlayerList())
    for (const auto& row : *list)
      if (row && row != cur) row->setBSpeaking(false);
  const int64_t shown = index == -1 ? 0 : index;
  setPlayTitle(shown, player->playerState());
  // Only the first sentence, or no sentence (-1), moves the list here: it jumps to the top. For
  // later sentences followScroll does the moving.
  if (shown == 0 && !bNotAutoDrop) {
    if (!mutPlayerList.empty() && tableviewList) tableviewList->setContentOffset({0, 0}, false);
    if (tableviewList) tableviewList->reloadData();
  }
}

// The lesson a flat index belongs to. With sizes 3, 0 and 2, index 3 lies past the first lesson,
// the empty second one covers no index, and the result is 2. An index outside all lessons gives 0.
int64_t DownLoadAndPlayViewController::getSectionsByIndex(int64_t n) const {
  int64_t first = 0;
  for (size_t s = 0; s < mutMessageFrameInfo.size(); ++s) {
    const int64_t count = static_cast<int64_t>(mutMessageFrameInfo[s].size());
    if (n >= first && n < first + count) return static_cast<int64_t>(s);
    first += count;
  }
  return 0;
}

double DownLoadAndPlayViewController::getUpHeight(int64_t n) const {
  if (mutPlayerList.empty())
    return -1 + kHeaderHeight * static_cast<double>(getSectionsByIndex(n));
  // An index past the end is treated as the last row, which keeps the sum below within the list.
  n = std::min<int64_t>(n, static_cast<int64_t>(mutPlayerList.size()) - 1);
  // One header for each lesson before the row's own, empty lessons included. With sizes 3, 0 and 2
  // and rows 50 high, index 4 gives 4 x 50 plus two headers.
  const double headers = kHeaderHeight * static_cast<double>(getSectionsByIndex(n));
  double height = 0;
  for (int64_t i = 0; i < n; ++i) height += mutPlayerList[static_cast<size_t>(i)]->cfHeight();
  return height + headers;
}

void DownLoadAndPlayViewController::followScroll() {
  if (!tableviewList) return;
  // Aims at the sentence about to play, not the current one. After the last sentence there is
  // nothing to aim at and the list stays put.
  const int64_t next = QDListeningPlayerManager::sharePlayerManager()->iCurrentIndex() + 1;
  if (next < 0 || next >= static_cast<int64_t>(mutPlayerList.size())) return;
  if (next == 0) {
    tableviewList->setContentOffset({0, 0}, false);
    return;
  }
  const int64_t last = static_cast<int64_t>(mutPlayerList.size()) - 1;
  // The offset that brings the last row to the lower edge of the table. If that row begins at 900
  // and is 50 high in a table of 400, this is 900 - (400 - 50) = 550.
  const double bottom =
      getUpHeight(last) - (tableviewList->frame().height() - mutPlayerList.back()->cfHeight());
  // Stops short of the row by the margin, so some of what precedes it stays in view.
  const double target = getUpHeight(next) - kFollowMargin;
  double offset;
  // With a bottom of 550, a target of 300 is used as it is and one of 700 is cut to 550. A target
  // at or above the top, or content that fits the table (bottom not positive), moves nothing.
  if (target > 0 && target < bottom)
    offset = target;
  else if (bottom > 0 && target >= bottom)
    offset = bottom;
  else
    return;
  // The animation gets its own pointer to the table. The offset is set without the table's own
  // animation, so kFollowDuration decides the pace.
  auto table = tableviewList;
  ui::View::animateWithDuration(kFollowDuration,
                                [table, offset] { table->setContentOffset({0, offset}, false); });
}

void DownLoadAndPlayViewController::freshPosition() {
  if (bNotAutoDrop) return;
  followScroll();
  if (tableviewList) tableviewList->reloadData();
}

void DownLoadAndPlayViewController::setBNotAutoDrop(bool value) {
  bNotAutoDrop = value;
  // Ending the hold catches up with the current sentence at once; starting it changes nothing on
  // screen, because freshPosition returns early.
  freshPosition();
}

void DownLoadAndPlayViewController::onDropTimer() {
  ++iTime;
  // The first tick only counts and the second ends the hold, so the list follows the player again
  // two ticks after the finger lifts. The timer repeats and has to be stopped here.
  if (iTime < 2) return;
  if (dropTimer) dropTimer->invalidate();
  dropTimer.reset();
  setBNotAutoDrop(false);
}

void DownLoadAndPlayViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
  // From here the list stays where the user drags it, whatever the player reports.
  setBNotAutoDrop(true);
}

void DownLoadAndPlayViewController::scrollViewDidEndDraggingWillDecelerate(ui::ScrollView&, bool) {
  // A new drag replaces the running timer and starts the count again, so the wait is measured from
  // the last release.
  if (dropTimer) dropTimer->invalidate();
  iTime = 0;
  // The screen holds the timer, so the timer's handler must not hold the screen.
  std::weak_ptr<DownLoadAndPlayViewController> weak = self();
  dropTimer = dispatch::Timer::scheduled(dispatch::seconds(kDropTick), true,
                                         [weak](dispatch::Timer&) {
                                           if (auto screen = weak.lock()) screen->onDropTimer();
                                         });
}

void DownLoadAndPlayViewController::scrollViewDidScroll(ui::ScrollView& scroll) {
  // No bounce at the top, and lesson headers that scroll away with the rows.
  if (scroll.contentOffset().y < 0) scroll.setContentOffset({scroll.contentOffset().x, 0}, false);
  // Read again, because the line above may have just moved it to 0.
  const double y = scroll.contentOffset().y;
  ui::EdgeInsets inset = scroll.contentInset();
  // The top inset follows the offset down to minus one header height and stays there. The table
  // pins a section header at the inset edge, so the pinned one ends up a full header above the
  // visible top.
  inset.top = y <= kHeaderHeight ? -y : -kHeaderHeight;
  scroll.setContentInset(inset);
}

void DownLoadAndPlayViewController::actionNext() {
  event("o_Mimu66AN", ns::Value::dict({{"s0", bookId()}}));
  const auto next = nextUnit();
  // The button takes no taps without a next unit; this check covers other calls.
  if (!next) return;
  // Emptied before the player is stopped, since a state report from the player reloads the table,
  // which then shows no sections of the old unit.
  mutLessonList = ns::Value::array();
  auto player = QDListeningPlayerManager::sharePlayerManager();
  player->stopAudio();
  player->setMutArryPlayerList(std::nullopt);
  // The store key, the requests and the events all read this member, so it must change before
  // requestList runs.
  strUnitID = (*next)["unit_id"].description();
  // Hides the old unit while the new one is on its way.
  downLoadView->setAlpha(1);
  strUnitName = (*next)["unit_ename"].description();
  setTitle(strUnitName);
  requestList();
}

// An unlisted platform gives empty text, which didSelectSharePlatform takes as a sign to leave the
// share data alone.
std::string DownLoadAndPlayViewController::channelWord(const std::string& platform) {
  if (platform == svc::kSharePlatformQQ) return "qq";
  if (platform == svc::kSharePlatformQzone) return "qzone";
  if (platform == svc::kSharePlatformWeChatSession) return "weixin";
  if (platform == svc::kSharePlatformWeChatTimeline) return "weixinfeed";
  return "";
}

std::string DownLoadAndPlayViewController::shareLinkWithChannel(const std::string& link,
                                                                const std::string& channel) {
  if (!GlobalUtils::isLegalString(link)) return link;
  // A link that already has a query gets a further parameter: "page?id=5" becomes
  // "page?id=5&channel=qq", and "page" becomes "page?channel=qq".
  return link + (link.find('?') != std::string::npos ? "&channel=" : "?channel=") + channel;
}

void DownLoadAndPlayViewController::actionShare() {
  event("o_R7QiJyQD", ns::Value::dict({{"s0", bookId()}, {"s1", strUnitID}}));
  auto screen = self();
  TNetWorkManager::sharedClient()->httpGetRequset(
      AppConfig::apiUrl(kSharePath), ns::Value::dict({{"unit_id", strUnitID}, {"book_id", bookId()}}),
      [screen](const ns::Value& reply) {
        // A missing field is empty text: a reply without a link shares none.
        screen->strShareUrl = reply["share_url"].stringValue();
        // The link and title are kept in the screen because didSelectSharePlatform needs them
        // again once a platform is picked.
        screen->strShareTitle = reply["share_title"].stringValue();
        screen->shareInfo(screen->strShareUrl, reply["share_content"].stringValue(),
                          screen->strShareTitle, 4);
      },
      [](const std::string&) {});
}

void DownLoadAndPlayViewController::didSelectSharePlatform(const std::string& platform,
                                                           svc::ShareData& data) {
  const std::string channel = channelWord(platform);
  const std::string link = shareLinkWithChannel(strShareUrl, channel);
  // A known platform gets its own link, with its channel added, and the title. The event below is
  // recorded in either case, with an empty channel for an unknown platform.
  if (!channel.empty()) {
    data.setUrl(platform, link);
    data.setTitle(platform, strShareTitle);
  }
  event("o_RME3JCdL", ns::Value::dict({{"s0", bookId()}, {"s1", strUnitID}, {"s2", channel}}));
}

void DownLoadAndPlayViewController::didFinishShare(const svc::ShareResponse& response) {
  // Only a completed share is recorded, so a cancelled or failed one leaves just the selection
  // event.
  if (response.responseCode != svc::kShareResponseSuccess) return;
  event("o_p3bJAcfv", ns::Value::dict({{"s0", bookId()},
                                       {"s1", strUnitID},
                                       {"s2", channelWord(response.platform())}}));
}

int64_t DownLoadAndPlayViewController::numberOfSectionsInTableView(ui::TableView&) {
  // The two lists differ between actionNext and the next reply: with 0 lessons and 3 old row lists
  // the table has 0 sections, so no header asks for a missing title.
  return static_cast<int64_t>(std::min(mutLessonList.count(), mutMessageFrameInfo.size()));
}

int64_t DownLoadAndPlayViewController::tableViewNumberOfRowsInSection(ui::TableView&,
                                                                      int64_t section) {
  if (section < 0 || section >= static_cast<int64_t>(mutMessageFrameInfo.size())) return 0;
  return static_cast<int64_t>(mutMessageFrameInfo[static_cast<size_t>(section)].size());
}

std::shared_ptr<ui::TableViewCell> DownLoadAndPlayViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<QDPlayerViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier));
  // The fixed looks are set once for a new cell; a reused one keeps them and only changes its row
  // object below.
  if (!cell) {
    cell = std::make_shared<QDPlayerViewCell>(ui::TableViewCell::Style::Default, kCellIdentifier);
    cell->setBackgroundColor(ui::Color::clearColor());
    cell->selectionStyle = ui::TableViewCell::SelectionStyle::None;
  }
  cell->setAudioMessageFrame(
      mutMessageFrameInfo[static_cast<size_t>(ip.section)][static_cast<size_t>(ip.row)]);
  return cell;
}

std::optional<double> DownLoadAndPlayViewController::tableViewHeightForRowAtIndexPath(
    ui::TableView&, const ui::IndexPath& ip) {
  // The same heights getUpHeight adds up, so the offsets it works out match the table's real
  // layout. The index needs no check because the counts above come from the same lists.
  return mutMessageFrameInfo[static_cast<size_t>(ip.section)][static_cast<size_t>(ip.row)]
      ->cfHeight();
}

std::optional<double> DownLoadAndPlayViewController::tableViewHeightForHeaderInSection(
    ui::TableView&, int64_t) {
  return kHeaderHeight;
}

std::shared_ptr<ui::View> DownLoadAndPlayViewController::tableViewViewForHeaderInSection(
    ui::TableView& table, int64_t section) {
  // Made anew for each request instead of being reused, so no title of another lesson can linger.
  auto header = std::make_shared<LessonHeaderView>(
      ui::Rect(0, 0, table.frame().width(), kHeaderHeight));
  header->setTag(section);
  header->setBackgroundColor(ui::Color::whiteColor());
  header->labelTitle->setText(mutLessonList.at(static_cast<size_t>(section))["lesson_ename"].description());
  return header;
}
