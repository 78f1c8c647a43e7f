/*
 * Checks the two web pages that live in the app's tab bar: which address each one opens, when it
 * reloads, and how it behaves while hidden, covered or failing. Each screen is wrapped in a
 * counting type, and a test waits for a total number of ended loads before it looks at the page.
 * Reloads are set off by notifications, by tapping a tab again or by the error view's retry. Pages
 * are served by the sandbox web server, where a test can also inject a fault.
 */
#include <memory>
#include <string>
#include <vector>

#include "account/ChildrenModel.h"
#include "app/AppDelegate.h"
#include "app/Common/TErrorView.h"
#include "app/LocalGlobalUtils.h"
#include "app/SuperTabBarController.h"
#include "app/TNavigationViewController.h"
#include "feed/BabyShowViewController.h"
#include "feed/NewsViewController.h"
#include "kit/Additions/NotificationAdditions.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarItem.h"
#include "tests/web/WebScreenFixture.h"
#include "web/QDPlayer.h"

namespace {

using BabyShow = Counting<BabyShowViewController>;
using News = Counting<NewsViewController>;

class WebTabsTest : public WebScreenTest {
 protected:
  void TearDown() override {
    // One test changes the screen's mode size, which is shared state, so it is put back after
    // every test.
    ui::Screen::main().reset();
    WebScreenTest::TearDown();
  }
  // The tab bar of the app's two web tabs (item tags 1 and 2, as the app's).
  std::shared_ptr<SuperTabBarController> showTabs(const std::shared_ptr<ui::ViewController>& news,
                                                  const std::shared_ptr<ui::ViewController>& baby) {
    auto tabs = std::make_shared<SuperTabBarController>();
    std::vector<std::shared_ptr<ui::ViewController>> navs;
    int64_t tag = 1;
    // The order fixes both numbers: news is tab index 0 with tag 1, baby is index 1 with tag 2.
    for (const auto& root : {news, baby}) {
      auto nav = std::make_shared<TNavigationViewController>(root);
      auto item = std::make_shared<ui::TabBarItem>("", nullptr, nullptr);
      item->tag = tag++;
      nav->setTabBarItem(item);
      navs.push_back(nav);
    }
    tabs->setViewControllers(std::move(navs));
    // Equals the tag of the news tab, which is the one shown first.
    tabs->prevTabSelectIndex = 1;
    window->setRootViewController(tabs);
    return tabs;
  }
  // The page loaded, without the client parameters the request carries.
  static std::string pageUrl(BaseWebViewController& screen) {
    // Cuts at app_version and also drops the "?" or "&" in front of it:
    // "...?sid=5&app_version=..." becomes "...?sid=5", and "list?app_version=..." becomes "list".
    // A URL without that parameter comes back whole.
    const std::string url = screen.webView->request().url;
    const auto client = url.find("app_version=");
    return client == std::string::npos ? url : url.substr(0, client - 1);
  }
  static std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& e : svc::Analytics::shared().events())
      out.push_back(e.label.value_or(""));
    return out;
  }
};

TEST_F(WebTabsTest, ChildPerformancePageFollowsTheCurrentChildShownOrNot) {
  signIn(true, 12345);
  auto baby = std::make_shared<BabyShow>();
  baby->view();  // loaded but never shown
  // The load totals are cumulative for one screen, so each reload in a test waits for the next
  // higher number.
  ASSERT_TRUE(waitForLoads(*baby, 1));
  EXPECT_EQ(pageUrl(*baby), platformPage("parentMobile/home/index2.vpage?sid=12345"));
  // A prefix test: rfind from position 0 can only match at the start. The page itself sees the
  // child id, followed by the client parameters that pageUrl cuts off.
  EXPECT_EQ(
      baby->webView
          ->stringByEvaluatingJavaScriptFromString("document.getElementById('sid').textContent")
          .rfind("?sid=12345&", 0),
      0u);
  EXPECT_TRUE(baby->logo_bgView == nullptr || baby->logo_bgView->isHidden());
  EXPECT_EQ(baby->webView->frame(), ui::Rect(0, 0, 375, 667 - 44));
  EXPECT_EQ(labels().front(), "index_show");

  // Another child selected, then the tab tapped again: each reopens the page.
  LocalGlobalUtils::saveCurrentChildren(ns::Value::dict({{"student_id", 30001}}));
  ov::postNotification(kSelectedChildNoti);
  ASSERT_TRUE(waitForLoads(*baby, 2));
  EXPECT_EQ(pageUrl(*baby), platformPage("parentMobile/home/index2.vpage?sid=30001"));
  ov::postNotification(kRefreshIndexNotification);
  ASSERT_TRUE(waitForLoads(*baby, 3));
  EXPECT_EQ(baby->finished, 3);

  // No child at all: the child id 0.
  TUserModel::sharedUser()->setUserInfo(ns::Value::dict({{"user_id", 7}}));
  ns::UserDefaults::standard()->removeObjectForKey("kSelectedChild");
  baby->requestUrl();
  ASSERT_TRUE(waitForLoads(*baby, 4));
  EXPECT_EQ(pageUrl(*baby), platformPage("parentMobile/home/index2.vpage?sid=0"));
}

TEST_F(WebTabsTest, ThePageIsFittedByScreenModeBeforeItsHomeworkListIsFilled) {
  signIn(true);
  struct Case {
    double w, h;
    const char* barHeight;  // when the page's fill-in ran
  };
  // Both 640-wide modes must have the bar height set by the time the fill-in runs; the 750-wide
  // one must leave it unset. Because the value is captured during the call, "135px" proves that
  // the fitting came first.
  const Case cases[] = {{640, 1136, "135px"}, {640, 960, "135px"}, {750, 1334, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    // Set before the screen is created, so the page loads under the mode being tested.
    ui::Screen::main().setModeSize({c.w, c.h});
    auto baby = std::make_shared<BabyShow>();
    baby->view();
    ASSERT_TRUE(waitForLoads(*baby, 1));
    const ns::Value calls = pageCalls(*baby);
    // Exactly one call is expected; a second would mean that the homework list was filled twice.
    ASSERT_EQ(calls.count(), 1u) << calls.description();
    EXPECT_EQ(calls.at(0)["name"].stringValue(), "fullIndexHomeWork");
    EXPECT_EQ(calls.at(0)["barHeight"].stringValue(), c.barHeight);
  }
}

TEST_F(WebTabsTest, AFailedLoadShowsTheErrorViewAndIsRecorded) {
  signIn(true);
  sandbox::Fault drop;
  drop.dropConnection = true;
  box->web().setFault("/parentMobile/home/index2.vpage", drop);
  auto baby = std::make_shared<BabyShow>();
  baby->view();
  // A failed load counts as an ended one, so the total reaches 1 here although nothing finished.
  // After the retry the total is 2 and finished is 1.
  ASSERT_TRUE(waitForLoads(*baby, 1));
  ASSERT_EQ(baby->failures.size(), 1u);
  EXPECT_EQ(labels().back(), "web_index_wrong");
  std::shared_ptr<TErrorView> error;
  for (const auto& v : baby->view()->subviews())
    if (auto e = std::dynamic_pointer_cast<TErrorView>(v))
      error = e;
  ASSERT_TRUE(error);
  // The fault has to go before the retry, or the second load would be dropped as well.
  box->web().clearFaults();
  error->refreshBlock();
  ASSERT_TRUE(waitForLoads(*baby, 2));
  EXPECT_EQ(baby->finished, 1);
}

TEST_F(WebTabsTest, TabsReloadOnASecondTapHideTheBarAndTakeTouchesOnlyWhileShown) {
  signIn(true);
  auto news = std::make_shared<News>();
  auto baby = std::make_shared<BabyShow>();
  auto tabs = showTabs(news, baby);
  ASSERT_TRUE(waitForLoads(*news, 1));
  EXPECT_EQ(pageUrl(*news), platformPage("view/mobile/parent/information/list"));
  EXPECT_EQ(news->logo_bgView, nullptr);  // kept until the first load ended
  auto newsNav = news->navigationController();
  EXPECT_TRUE(newsNav->isNavigationBarHidden());
  EXPECT_TRUE(news->view()->isUserInteractionEnabled());

  // From the news tab to the other: no reload; the news tab takes no touches.
  ASSERT_TRUE(ui::testing::tapTab(tabs, 1));
  ASSERT_TRUE(waitForLoads(*baby, 1));
  EXPECT_FALSE(news->view()->isUserInteractionEnabled());
  ASSERT_TRUE(ui::testing::tapTab(tabs, 0));
  // Lets pending work run first, so that a reload started by merely returning to the tab would
  // show in the count.
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(news->loads(), 1u);
  // Tapped again while shown: "reFreshNewsList" reloads it.
  ASSERT_TRUE(ui::testing::tapTab(tabs, 0));
  ASSERT_TRUE(waitForLoads(*news, 2));
  // The reload is meant for the tapped tab alone; the other tab keeps its single load.
  EXPECT_EQ(baby->loads(), 1u);

  // A page pushed from the tab gets the bar back.
  auto page = std::make_shared<ui::ViewController>();
  // Pushed without animation, so the bar and touch states can be checked as soon as the call
  // returns. Covering the tab's page turns its touches off just as switching tabs does, and
  // popping restores both.
  newsNav->pushViewController(page, false);
  EXPECT_FALSE(newsNav->isNavigationBarHidden());
  EXPECT_FALSE(news->view()->isUserInteractionEnabled());
  newsNav->popViewControllerAnimated(false);
  EXPECT_TRUE(newsNav->isNavigationBarHidden());
  EXPECT_TRUE(news->view()->isUserInteractionEnabled());
  EXPECT_TRUE(TNavigationViewController::isTabRoot(*news));
  EXPECT_TRUE(TNavigationViewController::isTabRoot(*baby));
}

TEST_F(WebTabsTest, TabsIgnoreThePageAudioAndPaymentEvents) {
  signIn(true);
  auto news = std::make_shared<News>();
  news->view();
  ASSERT_TRUE(waitForLoads(*news, 1));
  // A baseline, so that errors the page raised while loading are not blamed on the notifications
  // below.
  const size_t errors = news->webView->scriptErrors().size();
  // The web page screen would call the page's audio callback (which the news
  // page lacks) and act on payments; a tab does neither.
  ov::postNotification(kDoSubjectJSNotification, ns::Value::dict({{"type", "playAudioProgress"},
                                                                  {"url", "a.mp3"},
                                                                  {"playState", "1"},
                                                                  {"currentTime", 1},
                                                                  {"duration", 2}}));
  ov::postNotification(kPayOrderNotification, ns::Value::dict({{"orderId", "1"}}));
  ov::postNotification(kOrderPayNotification, ns::Value::dict({{"result", "fail"}}));
  // Gives delayed handlers a chance to run before the test checks that there is no new script
  // error, no HUD message and no extra load.
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(news->webView->scriptErrors().size(), errors);
  EXPECT_TRUE(ui::testing::hudHistory().empty());
  EXPECT_EQ(news->loads(), 1u);
}

}  // namespace
