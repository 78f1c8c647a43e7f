/*
 * Exercises the settings screen: its rows, the cache size and its clearing, signing out, and the
 * about page behind it. The fixture starts with system notifications on, and openSettings puts the
 * screen on a fresh navigation stack. Clearing and signing out both go through a confirm dialog,
 * so those tests tap a row or button, call answer with yes or no, and then look at what has
 * changed. Results are read from the table's cells, the hud log, the stored click log, the file
 * system and the chat client.
 */
#include <gtest/gtest.h>

#include <memory>
#include <algorithm>
#include <string>

#include "account/LoginViewController.h"
#include "app/AppDelegate.h"
#include "app/Common/TMyPopAskView.h"
#include "app/StartupSettings.h"
#include "app/SuperTabBarController.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "im/client/QXClient.h"
#include "im/client/QXOptions.h"
#include "kit/OfficialAccountModel.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/services/ImageCache.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/HudLog.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/Testing.h"
#include "platform/uikit/Window.h"
#include "tests/web/WebScreenFixture.h"
#include "tools/sandbox/AppApiServer.h"
#include "tools/sandbox/DemoImage.h"
#include "web/AboutUsViewController.h"
#include "web/SettingViewController.h"

namespace {

// Turns bytes into the M of the cache row: 1572864 bytes are 1.5.
constexpr double kMiB = 1048576.0;

class SettingTest : public WebScreenTest {
 protected:
  // Alert and badge are switched on so that the notification row starts as 已开启. The hud log is
  // emptied because sawHud searches all of it.
  void SetUp() override {
    WebScreenTest::SetUp();
    ui::HudLog::clear();
    ui::Application::shared().setCurrentUserNotificationSettingsTypes(
        ui::kUserNotificationTypeAlert | ui::kUserNotificationTypeBadge);
  }
  // Bundle info and notification types are shared state, so both are put back; the about page test
  // changes the first.
  void TearDown() override {
    ns::Bundle::main().resetInfo();
    ui::Application::shared().setCurrentUserNotificationSettingsTypes(ui::kUserNotificationTypeNone);
    WebScreenTest::TearDown();
  }

  // Replaces nav with a stack of two. Asking for the view loads it, which has to happen before the
  // table or the labels are read.
  std::shared_ptr<SettingViewController> openSettings() {
    nav = showInNavigation(std::make_shared<ui::ViewController>());
    auto screen = std::make_shared<SettingViewController>();
    nav->pushViewController(screen, false);
    screen->view();
    return screen;
  }
  // The right-hand text of a row: the detail label or the size label.
  static std::string rightText(SettingViewController& screen, int64_t section, int64_t row) {
    auto cell = ui::testing::cellForRow(screen.myTableView, ui::IndexPath::forRow(row, section));
    if (!cell)
      return "<no cell>";
    if (section == 0)
      return cell->detailTextLabel()->text();
    for (auto& label : ui::testing::findAll<ui::Label>(cell->contentView()))
      if (label->text().ends_with(" M   "))
        return label->text();
    return "";
  }
  // A message may sit in either field of an event, so both are compared, and in full.
  static bool sawHud(const std::string& text) {
    for (const auto& e : ui::HudLog::events())
      if (e.text == text || e.detail == text)
        return true;
    return false;
  }
  // Answers the open confirm dialog.
  void answer(SettingViewController& screen, bool confirm) {
    // The screen holds the dialog weakly, so null means that none is open. A failed ASSERT leaves
    // just this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    auto ask = screen.askView.lock();
    ASSERT_TRUE(ask);
    ASSERT_TRUE(ui::testing::tapButton(ask, confirm ? "确定" : "取消"));
  }

  static std::string audioFolder() { return ns::AppHome::documents() + "/audio"; }
  static void writeBytes(const std::string& path, size_t n) {
    ASSERT_TRUE(ns::FileManager::writeAtomically(path, std::string(n, 'x')));
  }
};

TEST_F(SettingTest, RowsAndTheNotificationRowFollowingTheSystemSettings) {
  auto screen = openSettings();
  EXPECT_EQ(screen->norTitleLabel->text(), "设置");
  auto& table = *screen->myTableView;
  ASSERT_EQ(table.numberOfSections(), 2);
  EXPECT_EQ(table.numberOfRowsInSection(0), 1);
  EXPECT_EQ(table.numberOfRowsInSection(1), 3);
  EXPECT_EQ(table.rectForFooterInSection(0).height(), 55);
  EXPECT_EQ(rightText(*screen, 0, 0), "已开启");
  EXPECT_TRUE(ui::testing::firstByText(screen->view(), SettingViewController::kNotificationHint));
  EXPECT_EQ(screen->logoutButton->frame().y(), 354);

  // Turned off in the system settings: the row follows once the app is back.
  ui::Application::shared().setCurrentUserNotificationSettingsTypes(ui::kUserNotificationTypeNone);
  // A changed system setting alone does not touch the row; becoming active is what makes it
  // follow.
  EXPECT_EQ(rightText(*screen, 0, 0), "已开启");
  ui::Application::shared().becomeActive();
  EXPECT_EQ(rightText(*screen, 0, 0), "已关闭");
  // The row's title at the left and its state at the right stand apart.
  auto row = ui::testing::cellForRow(screen->myTableView, ui::IndexPath::forRow(0, 0));
  ASSERT_TRUE(row);
  ui::testing::describeScreen();
  const ui::Rect title = row->textLabel()->frame(), state = row->detailTextLabel()->frame();
  EXPECT_FALSE(title.intersects(state));
  EXPECT_EQ(title.x(), 15);
  // The state ends 15 from the right edge, as the title starts 15 from the left.
  EXPECT_EQ(state.maxX(), row->contentView()->frame().width() - 15);
  // 已关闭 has three characters, each about one font size wide, so a narrower label would cut it off.
  EXPECT_GE(state.width(), 3 * SettingViewController::kFontSize);

  // The store page and the about page.
  ui::testing::selectRow(screen->myTableView, ui::IndexPath::forRow(1, 1));
  ASSERT_FALSE(ui::Application::shared().openedURLs().empty());
  EXPECT_EQ(ui::Application::shared().openedURLs().back(), StartupSettings::storePageUrl());
  ui::testing::selectRow(screen->myTableView, ui::IndexPath::forRow(2, 1));
  EXPECT_TRUE(std::dynamic_pointer_cast<AboutUsViewController>(nav->topViewController()));
  const ns::Value logs = TVorClick::norLogs();
  // Fatal, because count() - 1 would wrap round on an empty log.
  ASSERT_GT(logs.count(), 0u);
  EXPECT_EQ(logs.at(logs.count() - 1)["op"].description(), "about_us_click");
}

TEST_F(SettingTest, CacheSizeCountsAudioAndImagesAndClearingEmptiesEveryCache) {
  auto screen = openSettings();
  EXPECT_EQ(rightText(*screen, 1, 0), "0.00 M   ");

  // The audio folder at every level, the image cache's disk store; the
  // official-account folder is cleared but not counted.
  ASSERT_TRUE(ns::FileManager::createDirectory(audioFolder() + "/sub", true));
  // 1048576 and 524288 bytes make up the 1.5 in expected.
  writeBytes(audioFolder() + "/a.mp3", 1048576);
  writeBytes(audioFolder() + "/sub/subjectivityrecord0.mp3", 524288);
  const std::string articles = OfficialAccountModel::diskCachePath();
  ASSERT_TRUE(ns::FileManager::createDirectory(articles, true));
  // If this folder were counted, the size would come out 3 M too large.
  writeBytes(articles + "/feed", 3 * 1048576);
  auto& images = svc::ImageCache::shared();
  ASSERT_TRUE(images.storeImageData(sandbox::DemoImage::png("cached", 32, 32), "k"));
  const double expected = 1.5 + static_cast<double>(images.diskSize()) / kMiB;
  // With an empty image store the sum below would not show whether images are counted.
  ASSERT_GT(images.diskSize(), 0u);
  // Makes the table build the row again, so that it shows the files written since.
  screen->myTableView->reloadData();
  EXPECT_EQ(rightText(*screen, 1, 0), SettingViewController::cacheSizeText(expected));
  EXPECT_DOUBLE_EQ(SettingViewController::getCacheSize(), expected);

  // Cancelled: nothing goes.
  ui::testing::selectRow(screen->myTableView, ui::IndexPath::forRow(0, 1));
  ASSERT_NO_FATAL_FAILURE(answer(*screen, false));
  EXPECT_TRUE(ns::FileManager::exists(audioFolder() + "/a.mp3"));
  // The weak pointer is empty once the dialog has gone.
  EXPECT_FALSE(screen->askView.lock());

  ui::testing::selectRow(screen->myTableView, ui::IndexPath::forRow(0, 1));
  EXPECT_TRUE(ui::testing::firstByText(screen->askView.lock(), "确定清除缓存吗？"));
  // Taken before confirming, to tell the reload that follows the clearing from earlier ones.
  const int reloads = screen->myTableView->reloadCount();
  ASSERT_NO_FATAL_FAILURE(answer(*screen, true));
  // The success hud may come after the tap has returned, so the loop runs until it shows; the
  // checks below rely on the clearing being done.
  ASSERT_TRUE(dispatch::RunLoop::main().runUntil([] { return sawHud("清理成功"); }));
  EXPECT_GT(screen->myTableView->reloadCount(), reloads);
  EXPECT_EQ(ns::FileManager::subpathsOfDirectory(audioFolder())->size(), 0u);
  EXPECT_EQ(ns::FileManager::subpathsOfDirectory(articles)->size(), 0u);
  EXPECT_EQ(images.diskSize(), 0u);
  EXPECT_EQ(images.memoryCount(), 0u);
  EXPECT_EQ(rightText(*screen, 1, 0), "0.00 M   ");
}

TEST_F(SettingTest, SignOutAsksThenReachesTheLoginScreen) {
  auto app = std::make_shared<AppDelegate>();
  ui::Application::shared().setDelegate(app);
  // Uses the fixture's window, so the change of its root can be checked there at the end.
  app->window = window;
  app->installHooks();
  TUserModel::sharedUser()->setUserInfo(ns::Value::dict(
      {{"user_id", 20001},
       {"session_key", sandbox::AppApiServer::sessionKeyFor("13800000000")}}));
  app->showTabController();
  ASSERT_TRUE(ui::testing::tapTab(app->myTabBarController, 3));
  auto tabNav = app->selectedTabNavigation();
  ASSERT_TRUE(tabNav);
  auto center = tabNav->topViewController();
  auto table = ui::testing::first<ui::TableView>(center->view());
  ASSERT_TRUE(table);
  // Settings are reached through the tab bar here, by tab index 3 and then row 1 of section 3, so
  // the screen has the app's real stack around it.
  ASSERT_TRUE(ui::testing::selectRow(table, ui::IndexPath::forRow(1, 3)));
  auto screen = std::dynamic_pointer_cast<SettingViewController>(tabNav->topViewController());
  ASSERT_TRUE(screen);

  // Cancelled: still signed in, still here.
  ASSERT_TRUE(ui::testing::tap(screen->logoutButton));
  EXPECT_TRUE(ui::testing::firstByText(screen->askView.lock(), "确定退出此账号吗？"));
  ASSERT_NO_FATAL_FAILURE(answer(*screen, false));
  EXPECT_TRUE(TUserModel::sharedUser()->isLogin() || TUserModel::sharedUser()->userInfo().count());
  EXPECT_EQ(window->rootViewController(), app->myTabBarController);

  ASSERT_TRUE(ui::testing::tap(screen->logoutButton));
  ASSERT_NO_FATAL_FAILURE(answer(*screen, true));
  // The delegate gives up the tab bar, and the window's root becomes a navigation controller that
  // shows the login screen.
  EXPECT_FALSE(app->myTabBarController);
  auto loginNav = std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController());
  ASSERT_TRUE(loginNav);
  EXPECT_TRUE(std::dynamic_pointer_cast<LoginViewController>(loginNav->topViewController()));
  EXPECT_EQ(TUserModel::sharedUser()->userInfo().count(), 0u);
  // The whole log is searched, because the quit click need not be the last record.
  bool quit = false;
  const ns::Value logs = TVorClick::norLogs();
  for (size_t i = 0; i < logs.count(); ++i)
    quit = quit || logs.at(i)["op"].description() == "quit_click";
  EXPECT_TRUE(quit);
  // app is local to this test, so the shared application must not keep it as its delegate.
  ui::Application::shared().setDelegate({});
}

TEST_F(SettingTest, SignOutLogsTheImClientOutWithItsDeviceToken) {
  const std::string user = "parent20001", password = "pa55word", userPath = "/org/app/users/parent20001";
  box->imRest().model().addAppKey("org#app");
  box->imRest().model().addUser(user, password);
  auto screen = openSettings();
  // refuseUnbind makes the server fail the request that unbinds the device token. With it, a 500
  // answer must leave the client logged in and write no success line; without it, the client logs
  // out and writes one.
  struct Case {
    bool refuseUnbind;
    bool loggedOut;
  };
  for (const Case& c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.refuseUnbind);
    QXClient& client = QXClient::sharedClient();
    // The client is a shared object, so each round starts it from nothing and logs in anew.
    client.resetForTesting();
    auto options = std::make_shared<QXOptions>();
    options->setupAppkey("org#app");
    options->setServerListUrl(box->imRest().serverListUrl());
    options->setApnsCertName("cert");
    options->setWorkPath(ns::AppHome::documents() + "/im");
    // The call returns an error when it fails, so false means that it went well.
    ASSERT_FALSE(client.initializeSDKWithOptions(options));
    client.bindDeviceToken(std::string("\x01\xab", 2));  // kept, bound at login
    ASSERT_FALSE(client.loginWithUsername(user, password));
    ASSERT_TRUE(client.isLoggedIn());
    // Emptied after the login, so the count below covers the sign-out alone.
    console.clear();
    box->imRest().log().clear();
    // The fault is set after the login and cleared right after the sign-out, so no other step
    // meets it.
    if (c.refuseUnbind)
      box->imRest().setFault(userPath, sandbox::Fault{.status = 500});
    screen->loginOutQuillon();
    box->imRest().clearFaults();
    // A refused unbinding (answered by the server) keeps the login; only a
    // success is logged.
    EXPECT_EQ(client.isLoggedIn(), !c.loggedOut);
    EXPECT_EQ(std::count(console.begin(), console.end(), "退出成功"), c.loggedOut ? 1 : 0);
  }
  QXClient::sharedClient().resetForTesting();

  // A client never set up: nothing is logged and nothing is sent.
  console.clear();
  screen->loginOutQuillon();
  EXPECT_EQ(std::count(console.begin(), console.end(), "退出成功"), 0);
}

TEST_F(SettingTest, AboutPageShowsTheVersionAndCallsTheServicePhone) {
  // Version and phone are set before the page's view is loaded; the label puts the version behind
  // a V.
  ns::Bundle::main().setInfoValue("CFBundleVersion", std::string("1.2.0"));
  StartupSettings::setServicePhone("400 123 4567");
  auto root = std::make_shared<ui::ViewController>();
  nav = showInNavigation(root);
  auto about = std::make_shared<AboutUsViewController>();
  nav->pushViewController(about, false);
  about->view();
  EXPECT_EQ(about->norTitleLabel->text(), "关于我们");
  EXPECT_EQ(about->versionLabel->text(), "OrvantaPellucina V1.2.0");
  EXPECT_EQ(about->versionLabel->frame().y(), 134 + 100 + 10);
  EXPECT_EQ(about->phoneButton->titleForState(ui::kControlStateNormal), "400 123 4567");
  ASSERT_TRUE(ui::testing::tap(about->phoneButton));
  // The button shows the number with its spaces, while the address that is opened has them taken
  // out: twelve characters become ten digits.
  EXPECT_EQ(ui::Application::shared().openedURLs().back(), "telprompt://4001234567");
}

}  // namespace
