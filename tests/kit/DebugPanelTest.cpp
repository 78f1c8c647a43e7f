// The debug panel driven as a tester would: the floating button, the menu,
// the environment switch, the defaults explorer, the web-page log and the
// masked network log; and the release configuration's dead entry points.

#include "kit/Debug/ORVALog.h"
#include "kit/Debug/ORVALogController.h"
#include "kit/Debug/OVDebugTools.h"
#include "kit/Debug/OVDefaultDetailController.h"
#include "kit/Debug/OVDefaultsExplorerViewController.h"
#include "kit/Debug/OVHTMLLogController.h"
#include "kit/Debug/OVNetworkHistoryViewController.h"
#include "kit/Debug/OVNetworkObserver.h"
#include "kit/OVNetworkHook.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/NavigationItem.h"
#include "platform/uikit/Pasteboard.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TextField.h"
#include "tests/kit/KitUiFixture.h"
#include "tests/support/Eventually.h"

namespace {

// Drives the panel through simulated touches on a window from KitUiTest. The log and the network
// observer are singletons that outlive a test, so both are brought back to a known state around
// each one.
class DebugPanelTest : public KitUiTest {
 protected:
  void SetUp() override {
    KitUiTest::SetUp();
    // The button, the messages and the rest of the log's state hang on one shared object, so the
    // reset keeps an earlier test from deciding what this one sees.
    ORVALog::shareorvalog()->resetForTesting();
  }
  void TearDown() override {
    // The observer is detached before its list is cleared, so nothing reported afterwards is
    // recorded into the next test.
    ov::setNetworkTransactionObserver(nullptr);
    OVNetworkObserver::shared()->clear();
    KitUiTest::TearDown();
  }
  // Looks the button up by tag on every call, so the answer follows the window's current views; it
  // is null when no button is there.
  std::shared_ptr<ui::View> button() { return window_->viewWithTag(ORVALog::kButtonTag); }
  // Taps the floating button and answers the panel's menu screen.
  std::shared_ptr<ORVALogController> openPanel() {
    auto b = button();
    // Both touches land on the button's centre, so the gesture is a tap without any movement.
    ui::testing::touch(b, ui::testing::TouchPhase::Began, b->center());
    ui::testing::touch(b, ui::testing::TouchPhase::Ended, b->center());
    auto nav =
        std::dynamic_pointer_cast<ui::NavigationController>(root_->presentedViewController());
    // Null when the tap presented nothing or something other than a navigation controller. Callers
    // must check the result before using the panel.
    if (!nav)
      return nullptr;
    return std::dynamic_pointer_cast<ORVALogController>(nav->topViewController());
  }
  // Reads a row of section 0. A missing cell also gives "", so an empty answer does not prove that
  // the row exists.
  std::string rowText(const std::shared_ptr<ui::TableView>& t, int64_t row) {
    auto cell = ui::testing::cellForRow(t, {0, row});
    return cell ? cell->textLabel()->text() : "";
  }
  // Runs the main loop until the condition holds or the time limit passes, and returns the loop's
  // answer. Assert on it, or a timeout goes unnoticed.
  static bool pumpUntil(const std::function<bool()>& done) {
    return dispatch::RunLoop::main().runUntil(done, ovtest::kFarLimit);
  }
};

TEST_F(DebugPanelTest, ButtonShowsOnceHidesWithThePanelAndReturnsInFront) {
  showWindow();
  ORVALog::shareorvalog()->setEnable(true);
  ORVALog::shareorvalog()->setEnable(true);
  ORVALog::shareorvalog()->setEnable(false);  // NO keeps the button
  // Enabling twice must not stack a second button on the first, hence a count over the window
  // instead of a plain lookup.
  EXPECT_EQ(ui::testing::findByTag(window_, ORVALog::kButtonTag).size(), 1u);
  auto b = std::dynamic_pointer_cast<ui::Button>(button());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->frame(), ui::Rect(150, 70, 50, 50));
  EXPECT_EQ(b->titleForState(ui::kControlStateNormal), "log");
  EXPECT_EQ(b->backgroundColor(), ui::Color::redColor().withAlpha(0.5));

  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  // The button is hidden, not removed, while the panel is up, so the lookup by tag still finds it.
  EXPECT_TRUE(button()->isHidden());
  window_->addSubview(std::make_shared<ui::View>());  // something newer on top
  ASSERT_TRUE(ui::testing::tapBarButton(panel->navigationItem().rightBarButtonItem()));
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  EXPECT_FALSE(button()->isHidden());
  // The last subview is the one drawn on top. Closing the panel has to move the button above the
  // view added meanwhile, not just unhide it.
  EXPECT_EQ(window_->subviews().back(), button());
}

// showWindow() is deliberately not called: enabling the log without a key window must neither
// crash nor create a window of its own.
TEST_F(DebugPanelTest, NoKeyWindowShowsNothing) {
  ORVALog::shareorvalog()->setEnable(true);
  EXPECT_EQ(ui::Application::shared().keyWindow(), nullptr);
}

TEST_F(DebugPanelTest, MenuRowsAndTheEnvironmentSwitch) {
  showWindow();
  // Two different values are set so that the version row shows which one it uses: the build number
  // 2016, not 1.9.0.
  ns::Bundle::main().setInfoValue("CFBundleVersion", "2016");
  ns::Bundle::main().setInfoValue("CFBundleShortVersionString", "1.9.0");
  ORVALog::shareorvalog()->setEnable(true);
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  auto t = panel->myTableView;
  EXPECT_EQ(panel->title(), "OVKit-OVLog");
  EXPECT_EQ(t->numberOfRowsInSection(0), 8);
  EXPECT_EQ(rowText(t, 0), "所有Log");
  // With no environment stored, the row prints the missing value as "(null)".
  EXPECT_EQ(rowText(t, 5), "当前环境(null)(切换之后请重新登录)");
  EXPECT_EQ(rowText(t, 6), "当前版本: 2016");
  auto nav = panel->navigationController();
  EXPECT_NE(nav->navigationBar()->backgroundImageForBarMetrics(ui::BarMetrics::Default), nullptr);

  ui::testing::selectRow(t, {0, 6});  // the build number does nothing
  // The stack still holds just the menu, so selecting the row pushed no screen.
  EXPECT_EQ(nav->viewControllers().size(), 1u);

  // Cancel with nothing stored leaves the key absent.
  ui::testing::selectRow(t, {0, 5});
  ASSERT_TRUE(ui::testing::clickAlertButtonTitled("取消"));
  EXPECT_TRUE(ns::UserDefaults::standard()->objectForKey("setting").isNil());

  ui::testing::selectRow(t, {0, 5});
  // The newest alert is last in the list, which picks the sheet just opened by the row.
  auto sheet = std::dynamic_pointer_cast<ui::ActionSheet>(ui::testing::visibleAlerts().back());
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->title(), "切换环境");
  EXPECT_EQ(sheet->buttonTitles(),
            (std::vector<std::string>{"prod(正式环境)", "staging(staging环境)", "test(test环境)",
                                      "dragon(dragon环境)", "取消"}));
  ASSERT_TRUE(ui::testing::clickAlertButtonTitled("test(test环境)"));
  // Only the short name is stored, not the button's whole title with its text in brackets.
  EXPECT_EQ(ns::UserDefaults::standard()->stringForKey("setting"), "test");
  EXPECT_EQ(rowText(t, 5), "当前环境test(切换之后请重新登录)");

  ui::testing::selectRow(t, {0, 5});
  ASSERT_TRUE(ui::testing::clickAlertButtonTitled("取消"));  // keeps "test"
  EXPECT_EQ(ns::UserDefaults::standard()->stringForKey("setting"), "test");
}

TEST_F(DebugPanelTest, DefaultsExplorerListsKeysCaseInsensitivelyOnOneLine) {
  showWindow();
  auto d = ns::UserDefaults::standard();
  // The keys mix upper and lower case and are stored out of order, so the listing has to sort them
  // itself.
  d->setString("1", "c");
  d->setString("2", "B");
  d->setString("first\nsecond\tthird", "a");
  d->setBool(true, "flag");
  ORVALog::shareorvalog()->setEnable(true);
  // The log's first use stores the network switch; list only this test's keys.
  d->removeObjectForKey(OVNetworkObserver::kEnabledDefaultsKey);
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  ui::testing::selectRow(panel->myTableView, {0, 4});
  auto nav = panel->navigationController();
  auto explorer =
      std::dynamic_pointer_cast<OVDefaultsExplorerViewController>(nav->topViewController());
  ASSERT_NE(explorer, nullptr);
  EXPECT_EQ(explorer->title(), "NSUserDefault");
  // Sorting by bytes would put "B" before "a"; ignoring case gives a, B, c, flag.
  EXPECT_EQ(explorer->cachedCustomSectionRowCookies,
            (std::vector<std::string>{"a", "B", "c", "flag"}));
  auto cell = ui::testing::cellForRow(explorer->myTableView, {0, 0});
  // The newline and the tab each become one space, which keeps the value on a single line.
  EXPECT_EQ(cell->detailTextLabel()->text(), "first second third");
  EXPECT_EQ(explorer->customSectionSubtitleForRowCookie("flag"), "YES");

  d->removeObjectForKey("c");  // removed while open
  // The key list was cached when the screen opened, but the value is looked up at the time of the
  // call. A key that has gone since then must still be answered, here with "nil".
  EXPECT_EQ(explorer->customSectionSubtitleForRowCookie("c"), "nil");

  ui::testing::selectRow(explorer->myTableView, {0, 0});
  auto detail = std::dynamic_pointer_cast<OVDefaultDetailController>(nav->topViewController());
  ASSERT_NE(detail, nullptr);
  // The detail screen is handed the same flattened text as the row, not the stored value with its
  // line breaks.
  EXPECT_EQ(detail->detailText, "first second third");
}

TEST_F(DebugPanelTest, HtmlLogRefreshesSearchesAndCopies) {
  showWindow();
  auto log = ORVALog::shareorvalog();
  auto html = std::make_shared<OVHTMLLogController>();
  root_->pushViewController(html, false);
  ASSERT_TRUE(pumpUntil([&] { return html->title() == "Html Log"; }));
  EXPECT_EQ(html->tableView->numberOfRowsInSection(0), 0);
  // With zero rows there is no last index; taking count minus one as a row would ask for row -1.
  html->scrollToLastRow();  // nothing to scroll to

  log->addH5Logs("Page Loaded");
  log->addH5Logs("click on BUTTON");
  // Equality looks at the id and ignores the text, so these two different messages compare equal.
  // Code that finds or compares messages with == cannot tell them apart.
  EXPECT_TRUE(log->h5Logs()[0] == log->h5Logs()[1]);  // both have id 0
  advance(1.0);                                       // the refresh timer
  // The new rows are waited for rather than read straight after the timer, because the table may
  // be updated in a later pass of the loop.
  ASSERT_TRUE(pumpUntil([&] { return html->tableView->numberOfRowsInSection(0) == 2; }));

  // Case-insensitive search; an older search text never wins.
  ui::testing::type(html->searchBar, "but");
  ASSERT_TRUE(pumpUntil([&] { return html->filteredLogMessages.size() == 1; }));
  EXPECT_EQ(html->filteredLogMessages[0].messageText, "click on BUTTON");
  html->searchBar->setText("page");
  // The search bar already says "page" when the request for "click" arrives, so the result for
  // "click" has to be dropped.
  html->searchDisplayControllerShouldReloadTableForSearchString("click");  // stale
  // False tells the caller not to reload yet: the matches arrive later, which is why the next step
  // pumps the loop.
  EXPECT_FALSE(html->searchDisplayControllerShouldReloadTableForSearchString("page"));
  ASSERT_TRUE(pumpUntil([&] {
    return html->filteredLogMessages.size() == 1 &&
           html->filteredLogMessages[0].messageText == "Page Loaded";
  }));
  // Runs the work still queued. A late result for "click" would replace the list here and fail the
  // check that follows.
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(html->filteredLogMessages[0].messageText, "Page Loaded");

  // Copy puts the displayed text, date part included, on the pasteboard.
  html->tableViewPerformActionForRowAtIndexPathWithSender(*html->tableView, "copy:", {0, 0});
  auto copied = ui::Pasteboard::general().string.value_or("");
  EXPECT_TRUE(copied.ends_with(" Page Loaded")) << copied;
  // Only the length is compared, 23 characters of date and time, a blank and 11 of text, so the
  // test does not depend on the exact moment of logging.
  EXPECT_EQ(copied.size(), std::string("2016-05-31 10:00:00.000 Page Loaded").size());
  EXPECT_FALSE(html->tableViewCanPerformActionForRowAtIndexPathWithSender(*html->tableView,
                                                                          "paste:", {0, 0}));

  root_->popViewControllerAnimated(false);  // the timer stops
  // The screen lets go of its timer when it leaves the stack, so no refresh keeps firing for a log
  // nobody sees.
  EXPECT_EQ(html->logUpdateTimer, nullptr);
}

TEST_F(DebugPanelTest, NetworkLogMasksSecrets) {
  OVNetworkObserver::shared()->setEnabled(true);
  EXPECT_TRUE(OVNetworkObserver::isEnabled());
  ns::HttpRequest req("POST", "https://api.example/v1/a.vpage?sig=abc&x=1&session_key=S1");
  // The cookie secret has letters: the time stamp ("Start: ...") never holds it.
  req.setHeader("Cookie", "sid=Kq7z; token=T");
  req.setHeader("Content-Type", "application/x-www-form-urlencoded");
  req.body = "verify_code=1234&mobile=138";
  // The secrets are planted in each place that a description could print: the query, a request
  // header, the form fields and body, a response header and the JSON reply.
  req.formFields = {{"session_key", "S1"}, {"mobile", "138"}};
  ns::HttpResponse resp;
  resp.statusCode = 200;
  resp.headers = {{"Set-Cookie", "sid=SECRET; Path=/; HttpOnly"}};
  resp.body = R"({"result":"success","session_key":"S2","data":[{"sig":"x","ok":1}]})";
  ov::reportNetworkTransaction(req, resp, dispatch::Clock::wallSeconds());

  auto all = OVNetworkObserver::shared()->transactions();
  // This must be an ASSERT, since the next step reads the first element.
  ASSERT_EQ(all.size(), 1u);
  std::string text = OVNetworkHistoryViewController::describeTransaction(all[0]);
  // Some secrets are searched for with their surroundings: a bare T or x also occurs in harmless
  // text, such as the kept "x=1", so "=T" and the quoted "x" are used instead.
  for (const char* secret : {"abc", "S1", "1234", "Kq7z", "=T", "SECRET", "S2", "\"x\""})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
  // Masking goes by name, so other parameters, cookie attributes and JSON fields must stay
  // readable, or the log would be of no use.
  for (const char* kept : {"x=1", "mobile=138", "Path=/", "\"ok\":1", "success"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;

  // Text that is not JSON (a cut body) is masked as text.
  EXPECT_EQ(ov::redactBodyText(R"({"session_key":"abc","n":)"),
            R"({"session_key":"<redacted>","n":)");

  OVNetworkObserver::shared()->setEnabled(false);
  ov::reportNetworkTransaction(req, resp, 0);
  // Switching off stops recording but keeps what was already collected: the count stays at one,
  // neither two nor zero.
  EXPECT_EQ(OVNetworkObserver::shared()->transactions().size(), 1u);
}

// Bodies that are not JSON are masked as text in one pass, however long their
// values run: form pairs after the start, "&", "?" or a blank, and "name":
// value pairs of the secret names.
TEST(NetworkLogRedaction, BodiesThatAreNotJsonAreMaskedAsText) {
  // Values this long make a scan that starts over at each character visibly slow, while a single
  // pass hardly notices them.
  const std::string a60k(60000, 'a');
  std::string manyPairs, manyPairsMasked;
  for (int i = 0; i < 10000; ++i) {
    manyPairs += "&sig=" + std::to_string(i);
    manyPairsMasked += "&sig=<redacted>";
  }
  std::string escapes = "{\"sig\":\"";
  // Each escaped quote belongs to the value and must not end it. The mask has to cover all 20,000
  // of them and stop at the first bare quote.
  for (int i = 0; i < 20000; ++i)
    escapes += "\\\"";
  // A name must match whole, so "signature" and "xsig" stay. In sig="sig=2 the quote ends an empty
  // value, and the second sig follows a quote, which does not start a pair, so its 2 stays. Bare
  // JSON values such as 1234 or [1 get a quoted mask, and a string cut off before its end gains a
  // closing quote.
  struct Case {
    std::string body;
    std::string masked;
  } cases[] = {
      {"sig=" + a60k, "sig=<redacted>"},
      {"{\"sig\":\"" + a60k, "{\"sig\":\"<redacted>\""},
      {"{\"session_key\":" + a60k, "{\"session_key\":\"<redacted>\""},
      {escapes + "\",\"n\":", "{\"sig\":\"<redacted>\",\"n\":"},
      {"\"sig\"" + std::string(30000, ' ') + ": x",
       "\"sig\"" + std::string(30000, ' ') + ": \"<redacted>\""},
      {manyPairs, manyPairsMasked},
      {"a=1&sig=abc def?verify_code=9\tx", "a=1&sig=<redacted> def?verify_code=<redacted>\tx"},
      {"signature=abc&xsig=1&session_key=k&", "signature=abc&xsig=1&session_key=<redacted>&"},
      {"sig=\"sig=2", "sig=<redacted>\"sig=2"},
      {R"({"verify_code" : 1234, "n":)", R"({"verify_code" : "<redacted>", "n":)"},
      {R"({"sig":"a\"b","sig" :"c"} x)", R"({"sig":"<redacted>","sig" :"<redacted>"} x)"},
      {R"(["sig", "sig":[1])", R"(["sig", "sig":"<redacted>"])"},
      {R"({"session_key":"abc","n":)", R"({"session_key":"<redacted>","n":)"},
      {"plain text", "plain text"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ov::redactBodyText(c.body), c.masked) << c.body.substr(0, 80);
}

TEST_F(DebugPanelTest, EntryPointsFollowTheBuildConfiguration) {
  showWindow();
  // These two answers depend on the build, so they are kept and judged below; "prod" is refused in
  // either configuration and is checked directly.
  bool ranTest = OVDebugTools::showTestMethod("test");
  bool ranButton = OVDebugTools::showLogButton("Staging");
  EXPECT_FALSE(OVDebugTools::showTestMethod("prod"));
  EXPECT_FALSE(OVDebugTools::showLogButton("prod"));
  // The constant decides which branch runs, but outside a template both are still compiled, so a
  // change to the tools' interface must keep both valid.
  if constexpr (kDebugToolsEnabled) {
    EXPECT_TRUE(ranTest);
    EXPECT_TRUE(ranButton);
    // The stored environment is "prod", although neither accepted call was given that name.
    EXPECT_EQ(ns::UserDefaults::standard()->stringForKey("setting"), "prod");
    EXPECT_NE(button(), nullptr);
  } else {
    // Release: no environment default, no button, no recording.
    EXPECT_FALSE(ranTest);
    EXPECT_FALSE(ranButton);
    EXPECT_TRUE(ns::UserDefaults::standard()->objectForKey("setting").isNil());
    EXPECT_EQ(button(), nullptr);
    EXPECT_FALSE(OVDebugTools::isDebugEnvironment("test"));
  }
}

}  // namespace
