/*
 * Runs the customer-service screen and its rating pop-up against the sandbox's web server. The
 * page loads with parameters from the screen, reports its chat ids back through the bridge, and
 * may allow a rating; going back then shows the pop-up, whose answers go out as a GET record that
 * the tests read from the server's log. The pop-up is also tested alone, with ids and blocks set
 * by hand. The order matters throughout: ids come with the page's report, the grade only after the
 * question is answered, and the reasons only after a grade.
 */
#include <gtest/gtest.h>

#include <map>

#include "account/register/OVRegisterHandle.h"
#include "app/AppDelegate.h"
#include "app/TBaseViewController.h"
#include "kit/Additions/NotificationAdditions.h"
#include "kit/Additions/StringAdditions.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/script/Context.h"
#include "platform/services/Analytics.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/Testing.h"
#include "tests/web/WebScreenFixture.h"
#include "web/OVPopViewInCustomerService.h"
#include "web/TCustomerServiceCenterController.h"
#include "web/WBExternal.h"

namespace {

// Serves both to look records up in the server's log and to set a fault on the submit request.
constexpr const char* kEvaluate = "redirector/onlinecsm/evaluate.vpage";
using Record = std::map<std::string, std::string>;

// The ids the sandbox's customer-service page reports.
const Record kPageIds = {{"soid", "soid_20261213"},
                         {"employeeId", "agent_42"},
                         {"customerId", "customer_7"}};

// A record's parameters: the ids, then the rest.
Record record(Record ids, const Record& rest) {
  // Inserting into a map keeps existing keys, so if a name occurs in both, the value from the ids
  // stands.
  ids.insert(rest.begin(), rest.end());
  return ids;
}

// The record of a close: the ids, the answer to the question, nothing else.
Record shortRecord(const Record& ids, const std::string& solveProblem) {
  return record(ids, {{"solveProblem", solveProblem},
                      {"satisfactionId", "0"},
                      {"reason1", "0"},
                      {"reason2", "0"},
                      {"reason3", "0"},
                      {"reason0", "0"},
                      {"ifClose", "1"}});
}

// Opens the screen on a navigation stack of its own or shows the pop-up directly on the window,
// and reads back page calls, sent records and HUD messages.
class CustomerServiceTest : public WebScreenTest {
 protected:
  void SetUp() override {
    WebScreenTest::SetUp();
    // The signed-in parent is the source of userId=7 in the page addresses below.
    signIn(true);
  }
  void TearDown() override {
    // The app exists only in the test that creates it. Its tab bar controller is released before
    // the app itself.
    if (app)
      app->myTabBarController.reset();
    app.reset();
    // The application and the named images are shared by the whole process: a picture registered
    // by the layout test would otherwise shift the frames in later tests.
    ui::Application::shared().reset();
    ui::Image::resetNamed();
    WebScreenTest::TearDown();
  }

  static bool until(const std::function<bool()>& pred) {
    return dispatch::RunLoop::main().runUntil(pred);
  }

  // A customer-service page pushed over a plain root (and `below` more
  // screens), loaded, its ids reported by the page.
  std::shared_ptr<TCustomerServiceCenterController> openService(
      const std::optional<std::string>& para = std::nullopt,
      int below = 0) {
    nav = showInNavigation(std::make_shared<ui::ViewController>());
    for (int i = 0; i < below; ++i)
      nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    auto screen = std::make_shared<TCustomerServiceCenterController>();
    // Set before the push, since the page's address is built from it when the screen loads.
    screen->para = para;
    nav->pushViewController(screen, false);
    // The ids arrive by the page's own report, so the end of the load alone is not enough to wait
    // for. This is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(until([&] { return !screen->webView->isLoading() && !screen->soid.empty(); }));
    return screen;
  }

  // How often the page's closeWebCall() ran.
  static int callsOf(BaseWebViewController& screen, const std::string& name) {
    const ns::Value calls = pageCalls(screen);
    int n = 0;
    for (const auto& call : calls.items())
      n += call.at(0).stringValue() == name;
    return n;
  }
  static int closeCalls(BaseWebViewController& screen) { return callsOf(screen, "closeWebCall"); }

  std::shared_ptr<OVPopViewInCustomerService> popUp() const {
    // Null when no pop-up is on the window, which is how the tests check that it has closed.
    return ui::testing::first<OVPopViewInCustomerService>(window);
  }

  // A rating pop-up on the window with ids, counting its blocks.
  std::shared_ptr<OVPopViewInCustomerService> showRating() {
    auto pop = OVPopViewInCustomerService::create();
    pop->soid = "s1";
    pop->employeeID = "e1";
    pop->customerID = "c1";
    pop->showCloseButton = true;
    // The counters live in the fixture, so a loop over several pop-ups sets them back itself.
    pop->BlockSubmitClick = [this] { ++submits; };
    pop->BlockCloseButtonClick = [this] { ++closes; };
    pop->show();
    return pop;
  }

  static bool tapItem(const std::shared_ptr<ui::CollectionView>& grid, int64_t item) {
    // Works as a user's tap does: tapping a selected reason again deselects it.
    return ui::testing::selectItem(grid, {0, item});
  }

  static std::vector<std::string> titles(const std::shared_ptr<ui::CollectionView>& grid) {
    std::vector<std::string> out;
    for (int64_t i = 0; i < grid->numberOfItemsInSection(0); ++i) {
      auto cell = std::dynamic_pointer_cast<OVPopViewInCustomerServiceCollectionCell>(
          grid->cellForItemAtIndexPath({0, i}));
      // A missing cell becomes "?", so the comparison of titles fails at that item instead of the
      // test crashing on a null cell.
      out.push_back(cell ? cell->titleLabel->text() : "?");
    }
    return out;
  }

  // The query of the n-th rating record the web server got (waits for it).
  static Record sentRecord(size_t n) {
    // n counts from 0, so record n is there once n + 1 requests have come in.
    EXPECT_TRUE(box->web().log().waitForCount(n + 1, kEvaluate));
    auto all = box->web().log().forPath(kEvaluate);
    // After a wait that ran out, an empty record makes the caller's comparison fail without
    // reading past the end.
    if (all.size() <= n)
      return {};
    EXPECT_EQ(all[n].method, "GET");
    Record out;
    // The query may repeat a name, a map may not: emplace returns false for the second one and the
    // test fails.
    for (const auto& [k, v] : all[n].queryParams)
      EXPECT_TRUE(out.emplace(k, v).second) << "repeated " << k;
    return out;
  }

  static bool hudShown(const std::string& action, const std::string& text) {
    // Searches the whole history, not just the HUD now showing, so a message that has already been
    // replaced is still found.
    for (const auto& e : ui::testing::hudHistory())
      if (e.action == action && (e.text == text || e.detail == text))
        return true;
    return false;
  }

  std::shared_ptr<AppDelegate> app;
  int submits = 0;
  int closes = 0;
};

// ---------------------------------------------------------------- the page

TEST_F(CustomerServiceTest, PageAddressCarriesTheParametersEncoded) {
  const std::string base = box->web().baseUrl() + "redirector/onlinecsm.vpage";
  const std::string fixed = "?userId=7&fromType=OrvantaParent";
  // The text is URL-decoded, then read as a JSON object. Broken escapes, text that is not JSON and
  // an array add nothing, and the page still opens with its fixed part. For {"a":"1","b":2} the
  // pair a is placed first, then b is put in front of it, which gives "&b=2&a=1".
  struct Case {
    std::optional<std::string> para;
    std::string extra;
  } cases[] = {
      {std::nullopt, ""},
      {ov::str::URLEncodedString(R"({"k":1})"), "&k=1"},
      // Each pair goes in front of the ones before: the last key comes first.
      {ov::str::URLEncodedString(R"({"a":"1","b":2})"), "&b=2&a=1"},
      // A value cannot add or override parameters, nor cut the query.
      {ov::str::URLEncodedString(R"({"k":"x&userId=9#y","年级":"三"})"),
       "&%E5%B9%B4%E7%BA%A7=%E4%B8%89&k=x%26userId%3D9%23y"},
      // A JSON text that was never encoded decodes to itself.
      {R"({"from":"register"})", "&from=register"},
      {std::string("not json"), ""},
      {ov::str::URLEncodedString("[1,2]"), ""},
      {std::string("%E4%zz"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.para.value_or("(nil)"));
    // Every case opens the same path, so the log is emptied to make last() mean this case.
    box->web().log().clear();
    auto screen = openService(c.para);
    EXPECT_EQ(screen->openUrl, base + fixed + c.extra);
    EXPECT_EQ(screen->norTitleLabel ? screen->norTitleLabel->text() : "", "在线客服");
    // The server sees the parent once and the page's value whole.
    auto page = box->web().log().last("redirector/onlinecsm.vpage");
    ASSERT_TRUE(page);
    // A value containing "&userId=9" must arrive as text inside k and not as a second userId.
    EXPECT_EQ(page->queryParams.count("userId"), 1u);
    EXPECT_EQ(page->param("userId"), "7");
    // %26 is an encoded ampersand, which occurs in just one case, the one whose k and 年级 are
    // checked here.
    if (c.extra.find("%26") != std::string::npos) {
      EXPECT_EQ(page->param("k"), "x&userId=9#y");
      EXPECT_EQ(page->param("年级"), "三");
    }
  }
}

TEST_F(CustomerServiceTest, TheIdsComeFromThePagesReport) {
  auto screen = openService();
  EXPECT_EQ(screen->soid, "soid_20261213");
  EXPECT_EQ(screen->employeeID, "agent_42");
  EXPECT_EQ(screen->customerID, "customer_7");

  // One element is both the chat and the customer; the agent stays.
  auto ids = [](const ns::Value& payload) {
    return ns::Notification{kCustomServiceParameterNotification, payload, {}};
  };
  screen->handlePageEvent(ids(ns::Value::array({"only"})));
  EXPECT_EQ(screen->soid, "only");
  EXPECT_EQ(screen->employeeID, "agent_42");
  EXPECT_EQ(screen->customerID, "only");
  // Nothing to read changes nothing.
  screen->handlePageEvent(ids(ns::Value::array({})));
  // A plain text instead of an array is ignored just as an empty array is.
  screen->handlePageEvent(ids(ns::Value("x")));
  EXPECT_EQ(screen->soid, "only");
}

// ---------------------------------------------------------------- going back

TEST_F(CustomerServiceTest, BackWithoutPermissionClosesThePageChatAndLeaves) {
  // The navigation bar's button and the screen's own action must end the same way.
  for (bool bar : {true, false}) {
    SCOPED_TRACE(bar ? "back button" : "actionBack");
    auto screen = openService();
    if (bar)
      EXPECT_FALSE(ui::testing::tapBack(nav));  // the pop is the screen's own
    else
      screen->actionBack();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // The page is told to close its chat even though no rating is shown.
    EXPECT_EQ(closeCalls(*screen), 1);
    EXPECT_FALSE(popUp());
  }
}

TEST_F(CustomerServiceTest, BackAfterThePageAllowsItShowsTheRatingEachTime) {
  auto screen = openService();
  ASSERT_TRUE(screen->webView->tapElement("结束会话"));
  // No run-loop turn lies between the tap and this check: the page's permission takes effect at
  // once.
  EXPECT_TRUE(screen->isCanShowDialog);

  EXPECT_FALSE(ui::testing::tapBack(nav));
  // The root and the service page: back was refused and the pop-up came up instead.
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_EQ(closeCalls(*screen), 1);
  auto first = popUp();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->soid, "soid_20261213");
  EXPECT_EQ(first->employeeID, "agent_42");
  EXPECT_EQ(first->customerID, "customer_7");
  // Being in a view is what shows that the close button was really put up.
  EXPECT_TRUE(first->closeButton()->superview());

  // "返回继续咨询" closes only the pop-up and sends nothing.
  ASSERT_TRUE(ui::testing::tapButton(first, "返回继续咨询"));
  EXPECT_FALSE(popUp());
  EXPECT_EQ(nav->viewControllers().size(), 2u);

  // The next back runs the close call again and shows a new pop-up.
  screen->actionBack();
  // The permission is not used up by the first pop-up, so each back closes the chat again and asks
  // again.
  EXPECT_EQ(closeCalls(*screen), 2);
  auto second = popUp();
  ASSERT_TRUE(second);
  // The first pop-up is still held here, so the second cannot reuse its address and a difference
  // means a new object.
  EXPECT_NE(second, first);

  // Closing without an answer sends the short record and leaves the page.
  ASSERT_TRUE(ui::testing::tap(second->closeButton()));
  EXPECT_FALSE(popUp());
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  // "2" stands for a question that was not answered, next to "1" for solved and "0" for unsolved.
  EXPECT_EQ(sentRecord(0), shortRecord(kPageIds, "2"));
  // One record in all, so going back to the chat sent none.
  EXPECT_EQ(box->web().log().count(kEvaluate), 1u);
}

TEST_F(CustomerServiceTest, PageEventsReachTheScreenOnlyWhileItIsInViewAndOnlyFromItsPage) {
  auto screen = openService();
  // Page audio is a second kind of event, with a rule of its own once the screen has been covered.
  auto progress = [] {
    ov::postNotification(kDoSubjectJSNotification, ns::Value::dict({{"type", "playAudioProgress"},
                                                                    {"url", "u"},
                                                                    {"playState", "playing"},
                                                                    {"currentTime", 1},
                                                                    {"duration", 2}}));
  };
  auto progressCalls = [&] { return callsOf(*screen, "playAudioProgress"); };
  progress();
  EXPECT_EQ(progressCalls(), 1);

  // Another screen's page cannot allow the rating here.
  auto other = std::make_shared<CountingWebScreen>();
  // Asking for the view loads it without putting the screen on the stack, so its page runs while
  // the service screen stays in view.
  other->view();
  other->setOpenUrlStr("pages/bridge.html");
  ASSERT_TRUE(waitForLoads(*other, 1));
  other->jsContext->evaluate(
      "external.isCanShowDialog(); external.getParameterFromCustomService('a','b','c')");
  // Anything still queued is delivered first, or an event that wrongly gets through could arrive
  // after the checks.
  dispatch::RunLoop::main().drain();
  EXPECT_FALSE(screen->isCanShowDialog);
  EXPECT_EQ(screen->soid, "soid_20261213");

  // Out of view: neither its own page's events nor page audio reach it.
  nav->pushViewController(std::make_shared<ui::ViewController>(), false);
  ASSERT_TRUE(screen->webView->tapElement("结束会话"));
  progress();
  dispatch::RunLoop::main().drain();
  EXPECT_FALSE(screen->isCanShowDialog);
  EXPECT_EQ(progressCalls(), 1);

  // Back in view: the page events again, page audio no more.
  nav->popViewControllerAnimated(false);
  ASSERT_TRUE(screen->webView->tapElement("结束会话"));
  progress();
  EXPECT_TRUE(screen->isCanShowDialog);
  // Still the one call from the start: coming back restores the page's own events and not the
  // audio progress.
  EXPECT_EQ(progressCalls(), 1);
}

TEST_F(CustomerServiceTest, LeavingPopsTheConfiguredNumberOfScreens) {
  const std::string line =
      "TCustomerServiceCenterController 的 numberOfVcToPop 属性设置错误！！！！！！！！";
  // The stack holds below + 2 screens. With {1, 2} it has three, two are popped and the root is
  // left. A count equal to the stack's size or above it pops nothing and logs the line, as {0, 2}
  // and {1, 5} do.
  struct Case {
    int below;
    int64_t count;
    size_t left;
    bool logged;
  } cases[] = {
      {0, 0, 1, false},                     // 0 reads as 1
      {0, -3, 1, false}, {1, 2, 1, false},  // past the screen under it, to the root
      {1, 1, 2, false},  {0, 2, 2, true},   // the stack's size: stays
      {1, 5, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.below) + "/" + std::to_string(c.count));
    // The console is shared by the cases, so a logged line must not carry over into one that
    // expects none.
    console.clear();
    auto screen = openService(std::nullopt, c.below);
    screen->setNumberOfVcToPop(c.count);
    screen->popVc();
    EXPECT_EQ(nav->viewControllers().size(), c.left);
    EXPECT_EQ(console, c.logged ? std::vector<std::string>{line} : std::vector<std::string>{});
    // Zero and negative counts read back as 1, so a caller never sees a count that would pop
    // nothing.
    EXPECT_GE(screen->numberOfVcToPop(), 1);
  }
}

// ---------------------------------------------------------------- openers

TEST_F(CustomerServiceTest, APageAndTheRegistrationModuleOpenThePage) {
  // A web page's "在线客服" button.
  auto demo = open(platformPage("pages/demo.html"));
  // Events logged while the demo page opened are dropped, so the single one below comes from the
  // tap.
  svc::Analytics::shared().reset();
  ASSERT_TRUE(demo->webView->tapElement("在线客服"));
  ASSERT_TRUE(until([&] { return nav->viewControllers().size() == 3; }));
  auto fromPage =
      std::dynamic_pointer_cast<TCustomerServiceCenterController>(nav->topViewController());
  ASSERT_TRUE(fromPage);
  // The page's way in hands over encoded JSON, the registration module below plain JSON; both end
  // as a "from" parameter in the address.
  EXPECT_EQ(fromPage->para, ov::str::URLEncodedString(R"({"from":"demo"})"));
  EXPECT_TRUE(fromPage->openUrl.ends_with("&fromType=OrvantaParent&from=demo"));
  auto events = svc::Analytics::shared().events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].eventId, "personal");
  EXPECT_EQ(events[0].label, "online_svr_click");

  // The registration module, through the link the app delegate installs.
  app = std::make_shared<AppDelegate>();
  // Installs the block that the register handle calls to open the page; it has to be in place
  // before the call below.
  app->installHooks();
  auto registering = std::make_shared<TBaseViewController>();
  // A new stack replaces the web page's, so the top screen checked below can only come from the
  // module.
  nav = showInNavigation(registering);
  registering->registerStudentAction();
  auto handle = OVRegisterHandle::sharedRegisterHandle();
  handle->jumpToCustomServiceBlock()(handle->registerController(), R"({"from":"register"})");
  auto fromModule =
      std::dynamic_pointer_cast<TCustomerServiceCenterController>(nav->topViewController());
  ASSERT_TRUE(fromModule);
  // The screen keeps the text as it was given; decoding happens when the address is built.
  EXPECT_EQ(fromModule->para, R"({"from":"register"})");
  EXPECT_TRUE(fromModule->openUrl.ends_with("&from=register"));
}

// ---------------------------------------------------------------- the rating

TEST_F(CustomerServiceTest, SubmittedRatingsSendTheAnswersGradeAndReasons) {
  // Items are positions in the grids, the record holds codes. Solved is item 0 and sends "1",
  // unsolved is item 1 and sends "0". Grades 0 to 3 send 5, 4, 2 and 1, so no item sends 3.
  // Reasons 0 to 2 set reason1 to reason3 and the last item, 其他, sets reason0. The first case taps
  // items 1 and 3 and so sends reason2 and reason0 as "1".
  struct Case {
    int64_t solved;  // item of the first step
    int64_t grade;   // item of the second step
    std::vector<int64_t> reasons;
    Record sent;
  } cases[] = {
      {1,
       2,
       {1, 3},  // 未解决, 不满意, 回答不及时 + 其他
       {{"solveProblem", "0"},
        {"satisfactionId", "2"},
        {"reason1", "0"},
        {"reason2", "1"},
        {"reason3", "0"},
        {"reason0", "1"}}},
      {0,
       0,
       {},  // 解决, 非常满意, no reason
       {{"solveProblem", "1"},
        {"satisfactionId", "5"},
        {"reason1", "0"},
        {"reason2", "0"},
        {"reason3", "0"},
        {"reason0", "0"}}},
      {0,
       1,
       {0, 1, 2, 3},  // 满意 with every reason
       {{"solveProblem", "1"},
        {"satisfactionId", "4"},
        {"reason1", "1"},
        {"reason2", "1"},
        {"reason3", "1"},
        {"reason0", "1"}}},
      {1,
       3,
       {2},  // 非常不满意, 解决能力差
       {{"solveProblem", "0"},
        {"satisfactionId", "1"},
        {"reason1", "0"},
        {"reason2", "0"},
        {"reason3", "1"},
        {"reason0", "0"}}},
  };
  // Runs on across the cases, since the log is not cleared and each submit adds one record.
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    ui::testing::clearHudHistory();
    submits = closes = 0;
    auto pop = showRating();
    // Both steps use the same grid: this tap answers the question and refills it with the grades
    // that the next tap picks from.
    ASSERT_TRUE(tapItem(pop->collectionView1, c.solved));
    ASSERT_TRUE(tapItem(pop->collectionView1, c.grade));
    for (auto r : c.reasons)
      ASSERT_TRUE(tapItem(pop->collectionView2, r));
    ASSERT_TRUE(ui::testing::tapButton(pop, "提交评价"));
    // The progress message is up as soon as the button is tapped, before any reply is waited for.
    EXPECT_TRUE(hudShown("show", "正在提交评价"));
    Record ids = {{"soid", "s1"}, {"employeeId", "e1"}, {"customerId", "c1"}};
    Record expected = record(ids, c.sent);
    expected["ifClose"] = "1";
    // Whole records are compared, so an extra parameter fails as surely as a missing one.
    EXPECT_EQ(sentRecord(n++), expected);
    // Success: the HUD, the submit block, the pop-up gone.
    ASSERT_TRUE(until([&] { return submits == 1; }));
    EXPECT_TRUE(hudShown("success", "提交评价成功"));
    EXPECT_FALSE(pop->superview());
    // A submit closes the pop-up without running the close button's block, so the owner gets
    // exactly one of the two.
    EXPECT_EQ(closes, 0);
  }
}

TEST_F(CustomerServiceTest, AFailedSubmitKeepsTheFormAndResendsTheReasonsSelectedThen) {
  auto pop = showRating();
  ASSERT_TRUE(tapItem(pop->collectionView1, 0));  // 解决
  ASSERT_TRUE(tapItem(pop->collectionView1, 1));  // 满意
  ASSERT_TRUE(tapItem(pop->collectionView2, 0));
  ASSERT_TRUE(tapItem(pop->collectionView2, 2));
  sandbox::Fault notJson;
  // A body that is not JSON counts as a failed submit even though the server did get the record.
  // The fault covers one request, so the second try goes through.
  notJson.nonJsonBody = true;
  box->web().setFault(kEvaluate, notJson, 1);
  ASSERT_TRUE(ui::testing::tapButton(pop, "提交评价"));
  EXPECT_EQ(sentRecord(0)["reason1"], "1");
  ASSERT_TRUE(until([&] { return hudShown("error", "提交失败，请稍后重试"); }));
  EXPECT_TRUE(pop->superview());
  EXPECT_EQ(submits, 0);
  // The grade and both reasons are still selected, so the user need not fill in the form again.
  EXPECT_EQ(pop->collectionView1->indexPathsForSelectedItems(),
            (std::vector<ui::IndexPath>{{0, 1}}));
  EXPECT_EQ(pop->collectionView2->indexPathsForSelectedItems(),
            (std::vector<ui::IndexPath>{{0, 0}, {0, 2}}));

  // Deselect the first reason and submit again.
  ASSERT_TRUE(tapItem(pop->collectionView2, 0));
  ASSERT_TRUE(ui::testing::tapButton(pop, "提交评价"));
  // The second record is built from the selection at that moment: reason1 is gone, while reason3
  // and the grade are sent as before.
  Record again = sentRecord(1);
  EXPECT_EQ(again["reason1"], "0");
  EXPECT_EQ(again["reason3"], "1");
  EXPECT_EQ(again["satisfactionId"], "4");
  ASSERT_TRUE(until([&] { return submits == 1; }));
  EXPECT_FALSE(pop->superview());
}

TEST_F(CustomerServiceTest, AClosedRatingWithoutIdsSendsEmptyIdsAndShowsNoAnswer) {
  // Neither ids nor blocks are set, so closing must also work when nobody listens. The ids go out
  // as empty parameters instead of being left out.
  auto pop = OVPopViewInCustomerService::create();
  pop->showCloseButton = true;
  pop->show();
  ASSERT_TRUE(tapItem(pop->collectionView1, 1));  // 未解决
  ASSERT_TRUE(tapItem(pop->collectionView1, 2));  // 不满意
  ASSERT_TRUE(tapItem(pop->collectionView2, 1));
  ASSERT_TRUE(ui::testing::tap(pop->closeButton()));
  // The pop-up goes at once, without waiting for the server's answer.
  EXPECT_FALSE(pop->superview());
  // The short record: the answer to the question, no grade and no reason.
  EXPECT_EQ(sentRecord(0),
            shortRecord({{"soid", ""}, {"employeeId", ""}, {"customerId", ""}}, "0"));
  dispatch::RunLoop::main().drain();
  // Unlike a submit, a close shows no progress, success or error message.
  EXPECT_TRUE(ui::testing::hudHistory().empty());
}

TEST_F(CustomerServiceTest, TheStepsSwitchGridsButtonAndPicture) {
  auto pop = showRating();
  EXPECT_EQ(titles(pop->collectionView1), (std::vector<std::string>{"解决", "未解决"}));
  EXPECT_EQ(pop->label1->text(), "您的问题解决了吗？");
  // The button is there while the question is open, has no height until a grade is picked, then
  // returns as the submit button.
  EXPECT_EQ(pop->button->frame().height(), 44);
  EXPECT_EQ(pop->imageView()->image()->name(), "pop_top_icon1_in_customer_service");
  EXPECT_TRUE(pop->containerView2->isHidden());

  ui::testing::interruptAnimations();
  // Counts by duration, which is 0.25 s for the pop-up's own layout changes, and compares with a
  // count taken before the first tap.
  auto animations = [] {
    size_t n = 0;
    for (const auto& a : ui::testing::animationHistory())
      n += a.duration == 0.25;
    return n;
  };
  const size_t before = animations();
  ASSERT_TRUE(tapItem(pop->collectionView1, 0));
  EXPECT_EQ(pop->ifSolveProblem, 1);
  EXPECT_EQ(pop->label1->text(), "您对在线客服的评价为：");
  EXPECT_EQ(titles(pop->collectionView1),
            (std::vector<std::string>{"非常满意", "满意", "不满意", "非常不满意"}));
  // The answer was item 0; had its selection stayed, the first grade would look chosen already.
  EXPECT_TRUE(pop->collectionView1->indexPathsForSelectedItems().empty());
  EXPECT_EQ(pop->imageView()->image()->name(), "pop_top_icon2_in_customer_service");
  // The picture and the grid change their contents under one reveal each, with no second one added
  // by the refill.
  for (auto* layer : {&pop->imageView()->layer(), &pop->collectionView1->layer()}) {
    ASSERT_EQ(layer->addedAnimations().size(), 1u);
    EXPECT_EQ(layer->addedAnimations()[0].type, "reveal");
    EXPECT_EQ(layer->addedAnimations()[0].duration, 0.25);
  }
  // No grade yet: no button to submit.
  EXPECT_EQ(pop->button->frame().height(), 0);
  // With no height the button cannot be hit, so no record can go out before a grade is picked.
  EXPECT_FALSE(ui::testing::tap(pop->button));
  EXPECT_EQ(box->web().log().count(kEvaluate), 0u);

  ASSERT_TRUE(tapItem(pop->collectionView1, 1));  // 满意
  EXPECT_EQ(pop->satisfactionId, 4);
  // The reasons depend on the grade: the two good grades list strengths and the two bad ones the
  // matching faults, in the same order and with the same last item.
  EXPECT_EQ(titles(pop->collectionView2),
            (std::vector<std::string>{"服务态度好", "回复速度快", "解决能力强", "其他"}));
  // 10 above the label, 18 for the label, 10 below it and 100 for the grid make 138.
  EXPECT_EQ(pop->containerView2->frame().height(), 138);
  EXPECT_EQ(pop->button->frame().height(), 44);
  EXPECT_EQ(pop->button->currentTitle(), "提交评价");

  // Changing the grade swaps the reason titles in a block that is already open; its height stays
  // the same.
  ASSERT_TRUE(tapItem(pop->collectionView1, 3));  // 非常不满意
  EXPECT_EQ(pop->satisfactionId, 1);
  EXPECT_EQ(titles(pop->collectionView2),
            (std::vector<std::string>{"服务态度差", "回答不及时", "解决能力差", "其他"}));
  EXPECT_EQ(pop->containerView2->frame().height(), 138);
  // The button's fall and the block's opening: the block opened once.
  EXPECT_EQ(animations() - before, 2u);
}

TEST_F(CustomerServiceTest, LayoutFollowsTheBlocksPictureAndCaps) {
  // The panel leaves 40 on each side and its contents another 10: a window 375 wide gives a panel
  // of 295 and a w of 275.
  const double panel = window->bounds().width() - 80;
  const double w = panel - 20;
  // A 300 by 150 picture shrinks by 100/150 to 200 by 100. The 1000 by 100 one is within the
  // height limit, so only its width is cut to the panel's and the ratio is lost. A small picture
  // is not enlarged.
  struct Picture {
    ui::Size size;
    ui::Size shown;
  } pictures[] = {
      {{300, 150}, {200, 100}},     // at most 100 high, ratio kept
      {{1000, 100}, {panel, 100}},  // at most the panel's width
      {{40, 20}, {40, 20}},
  };
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.size.width);
    // Registered before the pop-up is created, as its layout takes the picture's size.
    ui::Image::registerNamed("pop_top_icon1_in_customer_service", p.size);
    auto pop = showRating();
    EXPECT_EQ(pop->imageView()->frame(),
              ui::Rect((panel - p.shown.width) / 2, 0, p.shown.width, p.shown.height));
    EXPECT_EQ(pop->scrollView->frame(), ui::Rect(10, p.shown.height, w, 148));
    // Picture, question block, a gap of 20, the button's 44 and another 20: with a picture 100
    // high the panel is 332 high.
    EXPECT_EQ(pop->backgroundView->frame().height(), p.shown.height + 148 + 20 + 44 + 20);
    pop->removeFromSuperview();
  }

  auto pop = showRating();
  // 10, the label's 18, 10, the grid's 100 and 10 below it make 148; the reasons block has no such
  // last margin and is 138.
  EXPECT_EQ(pop->containerView1->frame(), ui::Rect(0, 0, w, 148));
  EXPECT_EQ(pop->label1->frame(), ui::Rect(0, 10, w, 18));
  EXPECT_EQ(pop->collectionView1->frame(), ui::Rect(0, 38, w, 100));
  // The two answers stand one above the other: rows of 45 with 10 between them fill the grid's
  // 100, so the second starts at 55.
  EXPECT_EQ(pop->collectionView1->layoutFrameForItemAtIndexPath({0, 1}),
            ui::Rect(0, 55, w - 15, 45));
  EXPECT_EQ(pop->closeButton()->frame(), ui::Rect(panel - 40, 10, 30, 30));

  ASSERT_TRUE(tapItem(pop->collectionView1, 0));
  ASSERT_TRUE(tapItem(pop->collectionView1, 2));
  // Grades and reasons stand in two columns with 15 between them: for a w of 275 each is 130 wide,
  // and the right one starts at 145.
  const double half = (w - 15) / 2;
  EXPECT_EQ(pop->collectionView1->layoutFrameForItemAtIndexPath({0, 3}),
            ui::Rect(half + 15, 55, half, 45));
  EXPECT_EQ(pop->containerView2->frame(), ui::Rect(0, 148, w, 138));
  EXPECT_EQ(pop->collectionView2->frame(), ui::Rect(0, 38, w, 100));
  EXPECT_EQ(pop->collectionView2->layoutFrameForItemAtIndexPath({0, 2}), ui::Rect(0, 55, half, 45));
  // The reasons block starts where the first ends, at 148, and 148 + 138 is 286. That is below the
  // limit of 300, so nothing scrolls yet.
  EXPECT_EQ(pop->scrollView->frame().height(), 286);
  EXPECT_EQ(pop->scrollView->contentSize(), (ui::Size{w, 286}));

  // Higher grids: the scroll view stops at 300 and scrolls the rest.
  pop->collectionViewHeight = 120;
  pop->adjustFrame();
  // The new height reaches the first block alone, which grows by 20 to 168 while the reasons block
  // keeps its 138. Together they are 306, six more than the scroll view shows.
  EXPECT_EQ(pop->scrollView->frame().height(), 300);
  EXPECT_EQ(pop->scrollView->contentSize(), (ui::Size{w, 168 + 138}));
}

}  // namespace
