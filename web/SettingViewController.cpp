/*
 * Builds a fixed two-section settings table with a sign-out button below it and carries out the
 * row actions. viewDidLoad fills dataArray, which gives the section and row counts and the titles,
 * while the cell and selection code decide by row position, so these must change together.
 * Clearing the cache goes from a confirm dialog to a global queue and back to the main queue,
 * where a reload measures the size again. Signing out starts from a dialog of the same kind, and
 * askView only refers weakly to the last dialog shown.
 */
#include "web/SettingViewController.h"

#include <cstdio>

#include "app/AppDelegate.h"
#include "app/Common/TMyPopAskView.h"
#include "app/FrameLinks.h"
#include "app/GlobalUtils.h"
#include "app/StartupSettings.h"
#include "app/SuperTabBarController.h"
#include "app/TNetWorkManagerFiles.h"
#include "app/TVorClick.h"
#include "im/client/QXClient.h"
#include "kit/Additions/ColorAdditions.h"
#include "kit/OfficialAccountModel.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/services/ImageCache.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "web/AboutUsViewController.h"

namespace {

constexpr double kBytesPerMegabyte = 1048576.0;

using ov::color::hex;

// Measuring and clearing both take the path from here, so they concern the same folder.
std::string audioFolder() {
  return ns::AppHome::documents() + "/" + TNetWorkManagerFiles::kAudioFolder;
}

// Removes every path below `folder` that still exists; errors are ignored.
void removeContents(const std::string& folder) {
  // The list is taken once, before anything is removed, and the folder itself stays. A listing
  // that fails ends the work here.
  auto paths = ns::FileManager::subpathsOfDirectory(folder);
  if (!paths)
    return;
  for (const auto& sub : *paths) {
    const std::string path = folder + "/" + sub;
    // With "a" and "a/b.mp3" both listed, removing "a" may take the file along, so the second path
    // has to be looked up again first.
    if (ns::FileManager::exists(path)) {
      std::error_code ignored;
      ns::FileManager::remove(path, &ignored);
    }
  }
}

}  // namespace

// Ends the subscription made in viewDidLoad, which stays on for the life of the screen, also while
// another screen covers it.
SettingViewController::~SettingViewController() {
  unobserveAllNotifications();
}

void SettingViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  observeNotification(ui::kApplicationDidBecomeActiveNotification);
  setTitle(kTitle);
  // Positions matter here: section 0 shows the notification state and does nothing on a tap, and
  // section 1's rows 0, 1 and 2 are matched by number in tableViewDidSelectRowAtIndexPath.
  dataArray = {{kNotificationRow}, {kClearCacheRow, kRateRow, kAboutRow}};
  buildTable();
  buildLogoutButton();
  view()->setBackgroundColor(hex("f3f3f7"));
}

void SettingViewController::handleNotification(const ns::Notification& notification) {
  // The subscription starts before buildTable has run, hence the check for a table. The reload
  // builds the cells anew and so asks for the notification setting again.
  if (ov::isKindOf(notification, ui::kApplicationDidBecomeActiveNotification) && myTableView)
    myTableView->reloadData();
}

void SettingViewController::buildTable() {
  const ui::Rect b = view()->bounds();
  myTableView = std::make_shared<ui::TableView>(ui::Rect{0, 64, b.width(), b.height() - 50},
                                                ui::TableView::Style::Grouped);
  myTableView->separatorStyle = ui::TableView::SeparatorStyle::None;
  myTableView->setBackgroundColor(ui::Color::clearColor());
  myTableView->separatorColor = ui::Color::clearColor();
  myTableView->setBackgroundView(nullptr);
  // Without scrolling, rows that do not fit the frame cannot be reached.
  myTableView->scrollEnabled = false;
  myTableView->setClipsToBounds(true);
  // shared_from_this needs a shared_ptr that already owns the controller, so this cannot run from
  // a constructor.
  auto self = std::static_pointer_cast<SettingViewController>(shared_from_this());
  myTableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  myTableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  view()->addSubview(myTableView);
  myTableView->reloadData();
}

void SettingViewController::buildLogoutButton() {
  // The top of 354 is fixed and leaves room for the present rows. The first section takes 13 + 48
  // + 55 = 116 points and the second 13 + 3 * 48 + 0.1 = 157.1, so from the table's top at 64 the
  // content ends at 337.1. One more row of 48 would reach 385.1 and run under the button.
  logoutButton =
      std::make_shared<ui::Button>(ui::Rect{0, 354, ui::Screen::main().bounds().width(), 50});
  logoutButton->setBackgroundColor(ui::Color::whiteColor());
  logoutButton->setTitle(std::string(kSignOutTitle), ui::kControlStateNormal);
  logoutButton->titleLabel()->setFont(ui::Font::systemFontOfSize(18));
  logoutButton->setTitleColor(hex("ff5c5c"), ui::kControlStateNormal);
  // The controller owns the button and the button keeps this handler, so a strong capture would
  // form a cycle and the destructor would never run.
  std::weak_ptr<SettingViewController> weak =
      std::static_pointer_cast<SettingViewController>(shared_from_this());
  logoutButton->addTarget(
      this,
      [weak](ui::Control&) {
        if (auto self = weak.lock())
          self->logOutAction();
      },
      ui::kControlEventTouchUpInside);
  view()->addSubview(logoutButton);
}

// ---------------------------------------------------------------- table

int64_t SettingViewController::numberOfSectionsInTableView(ui::TableView&) {
  return static_cast<int64_t>(dataArray.size());
}

int64_t SettingViewController::tableViewNumberOfRowsInSection(ui::TableView&, int64_t section) {
  // The sign is tested before the cast, since a negative section would turn into a huge unsigned
  // index.
  if (section < 0 || static_cast<size_t>(section) >= dataArray.size())
    return 0;
  return static_cast<int64_t>(dataArray[static_cast<size_t>(section)].size());
}

std::shared_ptr<ui::TableViewCell> SettingViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table,
    const ui::IndexPath& ip) {
  // A new cell is made on each call and none is reused, so the subviews added below cannot pile up
  // on an old cell.
  auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Value1,
                                                  kCellIdentifier);
  cell->setBackgroundColor(ui::Color::whiteColor());
  cell->selectionStyle = ui::TableViewCell::SelectionStyle::None;
  cell->backgroundView = nullptr;
  const ui::Font font = ui::Font::systemFontOfSize(kFontSize);
  const ui::Color textColor = hex("3b3e47");
  const double width = table.frame().width();

  std::string title;
  // An index path outside dataArray leaves the title empty instead of reading past the vectors.
  if (ip.section >= 0 && static_cast<size_t>(ip.section) < dataArray.size()) {
    const auto& titles = dataArray[static_cast<size_t>(ip.section)];
    if (ip.row >= 0 && static_cast<size_t>(ip.row) < titles.size())
      title = titles[static_cast<size_t>(ip.row)];
  }
  cell->textLabel()->setText(title);
  cell->textLabel()->setTextColor(textColor);
  cell->textLabel()->setFont(font);

  // The notification row ends here, without size, line or arrow. The code below therefore only
  // sees rows of the other section.
  if (ip.section == 0) {
    cell->detailTextLabel()->setText(GlobalUtils::notificationServicesEnabled() ? kNotificationsOn
                                                                                : kNotificationsOff);
    cell->detailTextLabel()->setFont(font);
    return cell;
  }
  if (ip.row == 0) {
    // In a table 375 wide the label spans 250 to 340 and the arrow 350 to 357, so the
    // right-aligned size stops short of the arrow.
    auto size = std::make_shared<ui::Label>(ui::Rect{width - 125, 0, 90, kRowHeight});
    size->setTextAlignment(ui::TextAlignment::Right);
    size->setFont(font);
    size->setTextColor(textColor);
    size->setText(cacheSizeText(getCacheSize()));
    cell->contentView()->addSubview(size);
  }
  // The line sits at the bottom edge of the 48-point row, 47.5 + 0.5. The third row is the last
  // and gets none.
  if (ip.row == 0 || ip.row == 1) {
    auto line = std::make_shared<ui::View>(ui::Rect{15, 47.5, width - 15, 0.5});
    line->setBackgroundColor(hex("e6e7ec"));
    cell->contentView()->addSubview(line);
  }
  auto arrow = std::make_shared<ui::ImageView>(ui::Rect{width - 25, 18, 7, 12});
  arrow->setImage(ui::Image::named("uc_next_gray.png"));
  cell->contentView()->addSubview(arrow);
  return cell;
}

std::optional<double> SettingViewController::tableViewHeightForFooterInSection(ui::TableView&,
                                                                               int64_t section) {
  return section == 0 ? 55 : 0.1;
}

std::shared_ptr<ui::View> SettingViewController::tableViewViewForFooterInSection(
    ui::TableView& table,
    int64_t section) {
  if (section != 0)
    return nullptr;
  const double width = table.frame().width();
  auto footer = std::make_shared<ui::View>(ui::Rect{0, 0, width, 60});
  auto hint = std::make_shared<ui::Label>(ui::Rect{15, 0, width - 30, 60});
  hint->setNumberOfLines(0);
  hint->setTextColor(hex("7b8188"));
  hint->setFont(ui::Font::systemFontOfSize(kHintFontSize));
  hint->setText(kNotificationHint);
  footer->addSubview(hint);
  return footer;
}

void SettingViewController::tableViewDidSelectRowAtIndexPath(ui::TableView&,
                                                             const ui::IndexPath& ip) {
  if (ip.section != 1)
    return;
  switch (ip.row) {
    case 0:
      askClearCache();
      break;
    case 1:
      openStorePage();
      break;
    case 2:
      openAbout();
      break;
    default:
      break;
  }
}

void SettingViewController::openStorePage() {
  ui::Application::shared().openURL(StartupSettings::storePageUrl());
}

void SettingViewController::openAbout() {
  TVorClick::event("personal", "about_us_click");
  // The click is counted even when there is no navigation controller to push onto.
  if (auto nav = navigationController())
    nav->pushViewController(std::make_shared<AboutUsViewController>(), true);
}

// ---------------------------------------------------------------- cache

std::string SettingViewController::cacheSizeText(double megabytes) {
  // snprintf cuts the text to the buffer, terminator included. A size of 1.5 gives "1.50 M" and
  // three spaces, which hold the right-aligned text off the label's edge.
  char text[64];
  std::snprintf(text, sizeof text, "%.2f M   ", megabytes);
  return text;
}

uint64_t SettingViewController::fileSizeAtPath(const std::string& path) {
  auto attributes = ns::FileManager::attributes(path);
  // Folders turn up in the subpath list too; counting them as 0 leaves only the bytes of regular
  // files in the sum.
  if (!attributes || attributes->type != ns::FileType::Regular)
    return 0;
  return attributes->size;
}

double SettingViewController::folderSizeAtPath(const std::string& path) {
  if (!ns::FileManager::exists(path))
    return 0;
  // Bytes are summed as integers and divided once at the end, so small files are not rounded away
  // one by one: 1572864 bytes give 1.5.
  uint64_t bytes = 0;
  if (auto paths = ns::FileManager::subpathsOfDirectory(path))
    for (const auto& sub : *paths)
      bytes += fileSizeAtPath(path + "/" + sub);
  return static_cast<double>(bytes) / kBytesPerMegabyte;
}

double SettingViewController::getCacheSize() {
  // Nothing is remembered between calls. Each build of the clear-cache cell walks the audio folder
  // again, on the thread that builds the cell.
  return folderSizeAtPath(audioFolder()) +
         static_cast<double>(svc::ImageCache::shared().diskSize()) / kBytesPerMegabyte;
}

void SettingViewController::askClearCache() {
  auto ask = std::make_shared<TMyPopAskView>();
  ask->titleLable()->setText(kClearAsk);
  auto self = std::static_pointer_cast<SettingViewController>(shared_from_this());
  // The block keeps the controller alive for as long as the dialog holds it. This makes no cycle,
  // because askView is weak.
  ask->confirmBlock = [self] { self->clearCache(); };
  ask->show();
  askView = ask;
}

void SettingViewController::clearCache() {
  std::weak_ptr<SettingViewController> weak =
      std::static_pointer_cast<SettingViewController>(shared_from_this());
  // The folders are read on the main thread: the app home is the main
  // thread's to change.
  const std::string audio = audioFolder();
  const std::string articles = OfficialAccountModel::diskCachePath();
  // The job owns copies of both paths and only a weak reference to the screen. If the screen goes
  // away meanwhile, the removal still runs to its end and just the success message is dropped.
  dispatch::Queue::global().async([weak, audio, articles] {
    removeContents(audio);
    removeContents(articles);
    svc::ImageCache::shared().clearDisk();
    svc::ImageCache::shared().clearMemory();
    // The message and the table belong to the main thread, and posting this last makes the new
    // size be read after the removal.
    dispatch::Queue::main().async([weak] {
      if (auto self = weak.lock())
        self->clearCacheSuccess();
    });
  });
}

void SettingViewController::clearCacheSuccess() {
  GlobalUtils::showSuccessWithStatus(kClearedText);
  if (myTableView)
    myTableView->reloadData();
}

// ---------------------------------------------------------------- sign-out

void SettingViewController::logOutAction() {
  auto ask = std::make_shared<TMyPopAskView>();
  ask->titleLable()->setText(kSignOutAsk);
  std::weak_ptr<SettingViewController> weak =
      std::static_pointer_cast<SettingViewController>(shared_from_this());
  // Only the IM logout depends on this screen still existing; the return to the login screen goes
  // through AppDelegate and happens without it.
  ask->confirmBlock = [weak] {
    TVorClick::event("personal", "quit_click");
    if (auto self = weak.lock())
      self->loginOutQuillon();
    if (auto app = AppDelegate::shared()) {
      // The tab bar controller is let go before the login screen is shown.
      app->myTabBarController = nullptr;
      app->showLogController();
    }
  };
  ask->show();
  askView = ask;
}

// A result that tests false means that no error came back, and only then is the success line
// logged.
void SettingViewController::loginOutQuillon() {
  // A failure does not stop the app's own sign-out that follows.
  if (!QXClient::sharedClient().logout(true))
    FrameLinks::console(kLoggedOutText);
}
