/*
 * Pushes web screens into a navigation controller, taps elements inside the served pages and the
 * native buttons, and checks the resulting navigation, photo browser, layout, error view and share
 * records. The fixture's openNotice builds a fresh navigation and waits for the first load, so
 * later waits in a test count on from 2. Requests made by page script arrive through the run loop,
 * which is why a tap is followed by running the loop until the expected state appears. Screen,
 * analytics, share sheet and stored records are shared objects, so order matters when they are
 * changed or read.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/Common/TErrorView.h"
#include "app/TVorClick.h"
#include "media/OVPhotoBrowser.h"
#include "media/OVPhotoBrowserModel.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/HttpResponse.h"
#include "platform/services/Analytics.h"
#include "platform/services/ShareKit.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/NavigationItem.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Testing.h"
#include "tests/web/WebScreenFixture.h"
#include "web/MywebViewController.h"
#include "web/NotiWebviewController.h"
#include "web/WBExternal.h"

namespace {

using Notice = Counting<NotiWebviewController>;

std::string json(const ns::Value& v) {
  return ns::JSON::write(v).value();
}

}  // namespace

class NoticePageTest : public WebScreenTest {
 protected:
  // The layout test changes the shared screen's size and idiom; without this reset the last case,
  // a tablet, would carry over into whichever test runs next.
  void TearDown() override {
    ui::Screen::main().reset();
    WebScreenTest::TearDown();
  }

  // A notice page of `link` pushed over a plain root screen, its page loaded.
  std::shared_ptr<Notice> openNotice(const std::string& link = "pages/notice.html") {
    nav = showInNavigation(std::make_shared<ui::ViewController>());
    return pushNotice(link);
  }
  // Needs nav to be set already. A load that ends in failure must count as finished too, since the
  // failed-load test also comes through here. EXPECT is used because ASSERT cannot return from a
  // function with a result; after a timeout the notice is still returned.
  std::shared_ptr<Notice> pushNotice(const std::string& link = "pages/notice.html") {
    auto notice = std::make_shared<Notice>();
    notice->linkUrl = link;
    nav->pushViewController(notice, false);
    EXPECT_TRUE(waitForLoads(*notice, 1)) << link;
    return notice;
  }
  static bool runUntil(const std::function<bool()>& done) {
    return dispatch::RunLoop::main().runUntil(done);
  }
  // The photo browser presented over the navigation, if any.
  std::shared_ptr<OVPhotoBrowser> browser() const {
    // The browser is presented inside a navigation controller of its own, so that wrapper is
    // unpacked first. The cast gives null both when nothing is presented and when something else
    // is.
    auto presented =
        std::dynamic_pointer_cast<ui::NavigationController>(nav->presentedViewController());
    if (!presented || presented->viewControllers().empty())
      return nullptr;
    return std::dynamic_pointer_cast<OVPhotoBrowser>(presented->viewControllers().front());
  }
  // An event without a label yields its id with a trailing slash, so it still takes up a place in
  // the list.
  static std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (auto& e : svc::Analytics::shared().events())
      out.push_back(e.eventId + "/" + e.label.value_or(""));
    return out;
  }
  // The "etc" text of the newest stored record with `label`.
  static std::string etcOf(const std::string& label) {
    // Records are searched from the end, which holds the newest. With three records the loop
    // visits 2, 1, 0: the test runs before the decrement, so the unsigned index stops cleanly and
    // an empty log is skipped. "(none)" keeps a missing record distinct from an empty "{}".
    const ns::Value logs = TVorClick::norLogs();
    for (size_t i = logs.count(); i-- > 0;)
      if (logs.at(i)["op"].stringValue() == label)
        return logs.at(i)["etc"].description();
    return "(none)";
  }
  // Looks at direct subviews only; an error view nested deeper would not be found.
  static std::vector<std::shared_ptr<TErrorView>> errorViews(BaseWebViewController& screen) {
    std::vector<std::shared_ptr<TErrorView>> out;
    for (const auto& v : screen.view()->subviews())
      if (auto e = std::dynamic_pointer_cast<TErrorView>(v))
        out.push_back(e);
    return out;
  }
};

TEST_F(NoticePageTest, GoHomeZeroLeavesFromAnyPageOfTheHistoryOneWalksItFirst) {
  struct Case {
    const char* button;
    bool navigationBack;  // the navigation's back (swipe, runner) instead of the floating button
    bool leavesAtOnce;
  } cases[] = {
      {"直接返回", false, true},
      {"直接返回", true, true},
      {"逐页返回", false, false},
      {"逐页返回", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.button) + (c.navigationBack ? " navigation" : " floating"));
    auto notice = openNotice();
    ASSERT_TRUE(notice->webView->tapElement(c.button));
    ASSERT_TRUE(runUntil([&] { return notice->backNumber.has_value(); }));
    // 0 makes back leave the screen whatever the web history holds; 1 makes it step through that
    // history first.
    EXPECT_EQ(*notice->backNumber, c.leavesAtOnce ? 0 : 1);
    // The user follows a link inside the page first.
    ASSERT_TRUE(notice->webView->tapElement("更多通知"));
    // Load 1 was the notice itself and the followed link is load 2; stepping back in the history
    // then finishes as load 3.
    ASSERT_TRUE(waitForLoads(*notice, 2));
    ASSERT_TRUE(notice->webView->canGoBack());

    // ASSERT_TRUE inside the lambda returns from the lambda only. If the button tap fails, the
    // test carries on and the checks after the call run as well.
    auto back = [&] {
      if (c.navigationBack)
        ui::testing::tapBack(nav);
      else
        ASSERT_TRUE(ui::testing::tap(notice->backBtn));
    };
    back();
    if (!c.leavesAtOnce) {
      EXPECT_EQ(nav->topViewController(), notice);
      ASSERT_TRUE(waitForLoads(*notice, 3));
      EXPECT_EQ(notice->webView->stringByEvaluatingJavaScriptFromString("document.title"),
                "通知详情");
      // No history is left after the step back to the first page, so this second back pops the
      // screen and only the root remains.
      back();
    }
    EXPECT_EQ(nav->viewControllers().size(), 1u);
  }

  // A value without the number unsets it: the back button walks again.
  auto notice = openNotice();
  ASSERT_TRUE(notice->webView->tapElement("直接返回"));
  ASSERT_TRUE(runUntil([&] { return notice->backNumber.has_value(); }));
  // The handler is called directly instead of through the page, so the result can be checked at
  // once without running the loop.
  notice->handlePageEvent({kBackNumberNotification, ns::Value::dict({}), ns::Value()});
  EXPECT_FALSE(notice->backNumber);
}

TEST_F(NoticePageTest, OnlyTheAskingPageOfTwoLiveNoticePagesActs) {
  auto below = openNotice();
  auto above = pushNotice();
  ASSERT_TRUE(below->webView->tapElement("直接返回"));
  ASSERT_TRUE(runUntil([&] { return below->backNumber.has_value(); }));
  // The asking page already has its number. Draining the loop lets anything still queued reach the
  // other page, so the check that it stayed unset means something.
  dispatch::RunLoop::main().drain();
  EXPECT_FALSE(above->backNumber);

  ASSERT_TRUE(above->webView->tapElement("逐页返回"));
  ASSERT_TRUE(runUntil([&] { return above->backNumber.has_value(); }));
  // The lower page must keep its 0 after the upper one receives 1, which shows that requests cross
  // in neither direction.
  EXPECT_EQ(*below->backNumber, 0);
  EXPECT_EQ(*above->backNumber, 1);
}

TEST_F(NoticePageTest, PhotoRequestsOpenTheBrowserAtTheAskedPicture) {
  // The page's own request: three pictures by address with their captions.
  auto notice = openNotice();
  ASSERT_TRUE(notice->webView->tapElement("查看图片"));
  ASSERT_TRUE(runUntil([&] { return browser() != nullptr; }));
  auto shown = browser();
  ASSERT_EQ(shown->photos().size(), 3u);
  EXPECT_EQ(shown->curIndex(), 0u);
  EXPECT_EQ(shown->photos()[2]->imgUrlStr, platformPage("images/notice_3.png"));
  EXPECT_EQ(shown->photos()[2]->title, "停车");
  EXPECT_EQ(shown->photos()[2]->imgInfo, "校内不能停车，请步行入校。");
  shown->view();
  // The title counts from one: index 0 of three pictures reads "1/3".
  EXPECT_EQ(shown->navigationItem().title(), "1/3");

  const std::string three =
      R"("pictures":[{"url":"a","desc":"1","title":"t1"},{"url":"b"},{"url":"c","desc":null}])";
  // With three pictures only 0 to 2 are valid. An index of 5, 3 or -1, or none at all, falls back
  // to the first picture. An empty, missing or non-array list, a request that is not an object,
  // and text that is not JSON open nothing.
  struct Case {
    std::string request;
    int64_t opensAt;  // -1: nothing opens
  } cases[] = {
      {"{\"index\":5," + three + "}", 0},
      {"{\"index\":3," + three + "}", 0},  // one past the last picture
      {"{\"index\":2," + three + "}", 2},
      {"{\"index\":-1," + three + "}", 0},
      {"{" + three + "}", 0},
      {R"({"index":0,"pictures":[]})", -1},
      {R"({"index":0})", -1},
      {R"({"index":0,"pictures":"a.png"})", -1},
      {"[1,2]", -1},
      {"not json", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // A fresh navigation for each case keeps a browser presented by an earlier one from being
    // taken for this case's result.
    notice = openNotice();
    notice->showPhotoBrowser(c.request);
    auto opened = browser();
    if (c.opensAt < 0) {
      // Checks the presented controller itself rather than browser(), so a wrongly presented
      // screen of any other kind fails too.
      EXPECT_FALSE(nav->presentedViewController());
      continue;
    }
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->curIndex(), static_cast<uint64_t>(c.opensAt));
    ASSERT_EQ(opened->photos().size(), 3u);
    EXPECT_EQ(opened->photos()[0]->imgInfo, "1");
    EXPECT_EQ(opened->photos()[0]->title, "t1");
    // No caption given, or a null one: none shows.
    EXPECT_FALSE(opened->photos()[1]->imgInfo);
    EXPECT_FALSE(opened->photos()[2]->imgInfo);
  }
}

TEST_F(NoticePageTest, FullScreenWithoutTheBarWhileShownAndHigherOnATablet) {
  struct Case {
    const char* name;
    ui::Size mode;
    bool pad;
    double webY, buttonY;
  } cases[] = {
      {"phone", {750, 1334}, false, 0, 28},
      {"small phone", {640, 1136}, false, 0, 23},
      {"smallest phone", {640, 960}, false, 0, 23},
      {"tablet", {1536, 2048}, true, -39, 28},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Screen::main().setModeSize(c.mode);
    ui::Screen::main().setIdiom(c.pad ? ui::Screen::Idiom::Pad : ui::Screen::Idiom::Phone);
    // Read after the size and idiom are set, so the expected frames follow the current case.
    const ui::Rect screen = ui::Screen::main().bounds();
    auto notice = openNotice();
    EXPECT_TRUE(nav->isNavigationBarHidden());
    // The web view keeps the full screen height even when it is shifted. On the tablet it starts
    // at -39, so its bottom edge lies 39 above the screen's.
    EXPECT_EQ(notice->webView->frame(), ui::Rect(0, c.webY, screen.width(), screen.height()));
    EXPECT_EQ(notice->backBtn->frame(), ui::Rect(7, c.buttonY, 25, 25));
    EXPECT_EQ(notice->backBtn->superview(), notice->view());
    // Swiping back has to keep working although the bar is hidden.
    EXPECT_TRUE(nav->interactivePopGestureRecognizer()->isEnabled());

    // A screen over it has the bar; back on the notice page it goes again.
    nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    EXPECT_FALSE(nav->isNavigationBarHidden());
    nav->popViewControllerAnimated(false);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    // This pop removes the notice itself, and the plain root must get its bar back.
    nav->popViewControllerAnimated(false);
    EXPECT_FALSE(nav->isNavigationBarHidden());
  }
}

TEST_F(NoticePageTest, FailedLoadsShowTheErrorViewBelowTheBarRetryTheLinkAndAreCounted) {
  // The fault has to be in place before the notice opens, so that its very first load fails.
  box->web().setFault("/pages/notice.html", sandbox::Fault{.dropConnection = true});
  auto notice = openNotice();
  ASSERT_EQ(notice->failures.size(), 1u);
  auto views = errorViews(*notice);
  ASSERT_EQ(views.size(), 1u);
  const ui::Rect screen = ui::Screen::main().bounds();
  // The view starts 64 down and is 64 shorter than the screen, so its bottom edge still meets the
  // screen's.
  EXPECT_EQ(views[0]->frame(), ui::Rect(0, 64, screen.width(), screen.height() - 64));
  EXPECT_TRUE(notice->webView->isHidden());
  EXPECT_EQ(labels(), std::vector<std::string>{"index/web_branch_wrong"});

  // The page moved on meanwhile: retry loads the notice's own link.
  box->web().clearFaults();
  // openUrl now differs from linkUrl, and the request log is emptied next. The counts of 1 and 0
  // below therefore come from the retry alone and show which address it used.
  notice->openUrl = platformPage("pages/demo.html");
  box->web().log().clear();
  views[0]->reFreshAction();
  ASSERT_TRUE(waitForLoads(*notice, 2));
  EXPECT_FALSE(notice->webView->isHidden());
  EXPECT_TRUE(errorViews(*notice).empty());
  EXPECT_EQ(box->web().log().count("/pages/notice.html"), 1u);
  EXPECT_EQ(box->web().log().count("/pages/demo.html"), 0u);

  // A load replaced by the next one (cancelled) counts too, without an error view.
  notice->setOpenUrlStr("pages/notice_more.html");
  // Set before the loop runs again, so the load just started is still pending and gets cancelled.
  // Both count as finished: the cancelled one is load 3 and its replacement load 4.
  notice->setOpenUrlStr("pages/demo.html");
  ASSERT_TRUE(waitForLoads(*notice, 4));
  EXPECT_EQ(notice->failures.back(), static_cast<int64_t>(ns::kURLErrorCancelled));
  EXPECT_TRUE(errorViews(*notice).empty());
  EXPECT_EQ(labels(),
            (std::vector<std::string>{"index/web_branch_wrong", "index/web_branch_wrong"}));
}

TEST_F(NoticePageTest, ShareAnalyticsCarryThePagesNewsIdAndThePickedPlatform) {
  auto& kit = svc::ShareKit::shared();
  auto notice = openNotice();
  ASSERT_TRUE(notice->webView->tapElement("分享"));
  ASSERT_TRUE(runUntil([&] { return notice->btnRight != nullptr; }));
  // The wait above is for the button only, so the news id has to be in place by the time the
  // button exists.
  EXPECT_EQ(notice->newsId.stringValue(), "N201");
  // The share button floats over the page, as on every web page screen.
  EXPECT_EQ(notice->btnRight->superview(), notice->view());

  ASSERT_TRUE(ui::testing::tap(notice->btnRight));
  ASSERT_TRUE(kit.currentSheet());
  // Tapping share records the news id alone; the platform code joins it as "s1" once a platform is
  // picked.
  EXPECT_EQ(etcOf(NotiWebviewController::kShareLabel), json(ns::Value::dict({{"s0", "N201"}})));
  ASSERT_TRUE(kit.chooseSheetPlatform(svc::kSharePlatformWeChatSession));
  EXPECT_EQ(etcOf(NotiWebviewController::kSharePlatformLabel),
            json(ns::Value::dict({{"s0", "N201"}, {"s1", "weixin"}})));

  // A platform outside the four known ones is still recorded, with an empty code.
  struct Case {
    const char* platform;
    const char* code;
  } cases[] = {{svc::kSharePlatformQQ, "qq"},
               {svc::kSharePlatformQzone, "qzone"},
               {svc::kSharePlatformWeChatSession, "weixin"},
               {svc::kSharePlatformWeChatTimeline, "weixinfeed"},
               {"sina", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    svc::ShareData data;
    notice->didSelectSharePlatform(c.platform, data);
    EXPECT_EQ(etcOf(NotiWebviewController::kSharePlatformLabel),
              json(ns::Value::dict({{"s0", "N201"}, {"s1", c.code}})));
  }
  const auto all = labels();
  // One pick from the sheet plus the five direct calls make 6; the WeChat session counts twice.
  EXPECT_EQ(std::count(all.begin(), all.end(), "m_bir5xfA9/o_bkcs21ky"), 6);

  // Without a news id both records carry an empty "etc".
  notice = openNotice();
  // Called directly, without the page's share request, so no news id has been set.
  notice->shareAction();
  ASSERT_TRUE(kit.chooseSheetPlatform(svc::kSharePlatformQQ));
  EXPECT_EQ(etcOf(NotiWebviewController::kShareLabel), "{}");
  // Without the id the platform code is dropped as well, although a platform was picked. Records
  // from the first half still exist, so this relies on etcOf taking the newest.
  EXPECT_EQ(etcOf(NotiWebviewController::kSharePlatformLabel), "{}");
}

TEST_F(NoticePageTest, TitledPageSharesFromTheBar) {
  // With isShare set the button is expected as soon as the page has loaded; otherwise it appears
  // only after the page asks. Both ways must end with the same bar item.
  for (bool share : {true, false}) {
    SCOPED_TRACE(share);
    nav = showInNavigation(std::make_shared<ui::ViewController>());
    auto page = std::make_shared<Counting<MywebViewController>>();
    page->url = "parentMobile/ucenter/questions.vpage";
    page->atitle = "常见问题与解答";
    page->isShare = share;
    nav->pushViewController(page, false);
    ASSERT_TRUE(waitForLoads(*page, 1));
    EXPECT_EQ(page->openUrl, platformPage("parentMobile/ucenter/questions.vpage"));
    EXPECT_FALSE(nav->isNavigationBarHidden());
    if (!share) {
      // The page asks for the button itself.
      EXPECT_FALSE(page->btnRight);
      ASSERT_TRUE(page->webView->tapElement("分享"));
      ASSERT_TRUE(runUntil([&] { return page->btnRight != nullptr; }));
    }
    auto item = page->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->customView, page->btnRight);
    EXPECT_EQ(page->btnRight->frame().width(), 22);
    EXPECT_EQ(page->btnRight->frame().height(), 22);
    EXPECT_EQ(page->btnRight->backgroundImageForState(ui::kControlStateNormal)->name(),
              "notify_share");
    // Not over the page.
    EXPECT_NE(page->btnRight->superview(), page->view());
    ASSERT_TRUE(ui::testing::tap(page->btnRight));
    EXPECT_TRUE(svc::ShareKit::shared().currentSheet());
    // The share kit outlives the loop pass. A sheet left open here could satisfy the second pass's
    // check even if its tap did nothing.
    svc::ShareKit::shared().dismissSheet();
  }
}
