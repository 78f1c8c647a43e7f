/*
 * Runs TBaseViewController through its duties as the common parent of screens: background and
 * title, delayed network check, sharing, class tip and registration. Tests usually put a screen in
 * the fixture's window through showInNavigation, which loads its view and sets off the work tied
 * to loading and appearing. Results are then read from outside the screen: the HUD history,
 * ShareKit's posts and sheet, collected console lines, recorded events and stored defaults. Time
 * is virtual, so the two-second check fires only when a test calls advance. The user model,
 * defaults and registration handle are shared objects, so each test sets the state it needs before
 * showing its screen.
 */
#include <algorithm>
#include <optional>

#include "app/AppConfig.h"
#include "app/OVServerSet.h"
#include "app/TBaseViewController.h"
#include "app/TUserModel.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/NavigationItem.h"
#include "platform/uikit/StatusHUD.h"
#include "platform/uikit/TextField.h"
#include "tests/app/AppViewsFixture.h"

namespace {

// Adds two helpers to the views fixture: one reads the HUD history for the network warning, the
// other signs in a user with a single child.
class BaseScreenTest : public AppViewsTest {
 protected:
  // Searches the whole HUD history, not just what is visible now, so an earlier warning still
  // counts after it was dismissed. A test that asks more than once must clear the history in
  // between.
  bool noNetworkHudShown() {
    for (auto& e : ui::testing::hudHistory())
      if (e.hud == "status" && e.action == "error" &&
          e.text == TBaseViewController::kNoNetworkMessage)
        return true;
    return false;
  }

  // Replaces the shared user's info with user 7 and a one-element student list. The class fields
  // of that child decide whether the joined-class tip appears.
  void signInWithChild(const ns::Value& child) {
    TUserModel::sharedUser()->setUserInfo(
        ns::Value::dict({{"user_id", 7}, {"students", ns::Value::array({child})}}));
  }
};

TEST_F(BaseScreenTest, BuildsBackgroundStripAndArrowOnlyBackButton) {
  auto screen = std::make_shared<TBaseViewController>();
  auto nav = showInNavigation(screen);

  auto& subviews = screen->view()->subviews();
  // Ends the test here if views are missing, because the next lines index into the list.
  ASSERT_GE(subviews.size(), 2u);
  EXPECT_EQ(subviews[0], screen->imageBg);
  EXPECT_EQ(screen->imageBg->image()->name(), "bg_2.png");
  EXPECT_EQ(screen->imageBg->frame(), ui::Rect(0, 0, 375, 667));
  EXPECT_EQ(screen->navView->frame(), ui::Rect(0, 0, 375, 64));
  EXPECT_EQ(screen->navView->backgroundColor()->hexString(), "#5a70d6");
  EXPECT_GT(screen->view()->subviews()[1]->indexInSuperview(), screen->imageBg->indexInSuperview());
  EXPECT_EQ(screen->view()->backgroundColor()->hexString(), "#f0eef4");

  auto back = screen->navigationItem().backBarButtonItem();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title, "");
  // The arrow belongs to the navigation bar while the back item belongs to the screen. Picture and
  // transition mask work as a pair, so both are checked.
  EXPECT_EQ(nav->navigationBar()->backIndicatorImage()->name(), "titlebar_back.png");
  EXPECT_EQ(nav->navigationBar()->backIndicatorTransitionMaskImage()->name(), "titlebar_back.png");

  screen->hiddenNavigetion();
  EXPECT_TRUE(screen->navView->isHidden());
  screen->showNavigetion();
  EXPECT_FALSE(screen->navView->isHidden());

  // Hiding the left side has to cover both the back button and custom left items; either one left
  // behind would still show.
  screen->leftBarHidden(true);
  EXPECT_TRUE(screen->navigationItem().hidesBackButton());
  EXPECT_TRUE(screen->navigationItem().leftBarButtonItems().empty());
}

TEST_F(BaseScreenTest, SettingTheTitleTwiceKeepsOneLabel) {
  auto screen = std::make_shared<TBaseViewController>();
  showInNavigation(screen);
  screen->setTitle("选择身份");
  // The first setTitle creates this label. Keeping the pointer lets the test prove that the second
  // call changes the text in place instead of stacking a new label over the old one.
  auto label = screen->norTitleLabel;
  ASSERT_TRUE(label);
  screen->setTitle("登录/注册");
  EXPECT_EQ(screen->norTitleLabel, label);
  EXPECT_EQ(label->text(), "登录/注册");
  EXPECT_EQ(screen->navigationItem().titleView(), label);
  EXPECT_EQ(label->frame().size, (ui::Size{255, 48}));
  EXPECT_EQ(label->font().pointSize(), 16);
  EXPECT_EQ(screen->title(), "");
}

// The check runs once, 2.0 s after the view loaded, and only warns for kind 0.
TEST_F(BaseScreenTest, NetworkCheckTwoSecondsAfterLoad) {
  struct Case {
    std::optional<int64_t> statusBarValue;
    bool warns;
  };
  // A status value of 0 and an absent value both count as no network and warn; 3 and 5 do not.
  for (const Case& c : {Case{0, true}, Case{std::nullopt, true}, Case{5, false}, Case{3, false}}) {
    // Without this, the warning from the first case would still be found in the later ones.
    ui::testing::clearHudHistory();
    svc::Reachability::shared().setStatusBarDataNetworkType(c.statusBarValue);
    auto screen = std::make_shared<TBaseViewController>();
    showInNavigation(screen);
    // Stops just short of the limit to show that nothing fires early; the further 0.1 s brings the
    // total to 2.0 s.
    advance(1.9);
    EXPECT_FALSE(noNetworkHudShown());
    advance(0.1);
    EXPECT_EQ(noNetworkHudShown(), c.warns) << c.statusBarValue.value_or(-1);
    // Takes down the warning of this round so that it is not on screen when the next case starts.
    ui::StatusHUD::dismiss();
  }
}

// Leaving the screen does not cancel its check: the pending block owns the screen, which therefore
// outlives the pop, warns at 2.0 s and is released only afterwards.
TEST_F(BaseScreenTest, PoppedScreenStillChecksTheNetwork) {
  svc::Reachability::shared().setStatusBarDataNetworkType(0);
  auto root = std::make_shared<ui::ViewController>();
  auto nav = showInNavigation(root);
  std::weak_ptr<TBaseViewController> weak;
  {
    // The inner scope drops the test's own reference. After the pop, only the pending check can
    // keep the screen alive.
    auto screen = std::make_shared<TBaseViewController>();
    weak = screen;
    nav->pushViewController(screen, false);
  }
  nav->popViewControllerAnimated(false);
  EXPECT_FALSE(weak.expired());  // held by the pending check
  advance(2.0);
  EXPECT_TRUE(noNetworkHudShown());
  // Drained before the weak pointer is read, so that nothing still queued on the main loop can
  // hold the screen.
  dispatch::RunLoop::main().drain();
  EXPECT_TRUE(weak.expired());
}

TEST_F(BaseScreenTest, BackButtonDismissesHudThenPops) {
  auto root = std::make_shared<ui::ViewController>();
  auto nav = showInNavigation(root);
  auto screen = std::make_shared<TBaseViewController>();
  nav->pushViewController(screen, false);
  ui::StatusHUD::showWithStatus("加载中...");
  ASSERT_TRUE(ui::StatusHUD::isVisible());
  // Goes through the bar's back button rather than popping directly, since the HUD is dismissed by
  // the back action.
  EXPECT_TRUE(ui::testing::tapBack(nav));
  EXPECT_FALSE(ui::StatusHUD::isVisible());
  EXPECT_EQ(nav->topViewController(), root);
}

TEST_F(BaseScreenTest, ReturnResignsTheField) {
  auto screen = std::make_shared<TBaseViewController>();
  showInNavigation(screen);
  auto field = std::make_shared<ui::TextField>(ui::Rect(0, 80, 200, 40));
  field->setDelegate(screen->textFieldDelegate());
  screen->view()->addSubview(field);
  ui::testing::type(field, "138");
  ASSERT_TRUE(field->isFirstResponder());
  ui::testing::pressReturn(field);
  EXPECT_FALSE(field->isFirstResponder());
}

// Channels 2 and 3 post straight to one platform, while channel 4 opens a sheet where the user
// picks. Only the sheet's successful outcome is expected to log the share event here.
TEST_F(BaseScreenTest, ShareChannelsPickPlatformsAndRoute) {
  auto screen = std::make_shared<TBaseViewController>();
  showInNavigation(screen);
  auto& kit = svc::ShareKit::shared();

  screen->shareInfo("https://m.orvanta.com/a", "内容", "标题", 2);
  screen->shareInfo("https://m.orvanta.com/b", "内容", "标题", 3);
  auto posts = kit.posts();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].platforms, std::vector<std::string>{"qzone"});
  EXPECT_EQ(posts[0].imageName, "logo.png");
  EXPECT_EQ(posts[1].platforms, std::vector<std::string>{"qq"});
  // The share data holds content for platforms beyond the one posted to: the second call went to
  // qq, yet the wxtimeline entry carries its link too. It also shows that the later call replaced
  // the first one's data.
  EXPECT_EQ(kit.shareData().content("wxtimeline").url, "https://m.orvanta.com/b");
  EXPECT_EQ(kit.shareData().content("qq").title, "标题");
  // The success lines are written from the main loop, so they can be counted only after a drain:
  // one for each of the two posts.
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(std::count(console.begin(), console.end(), "分享成功！"), 2);
  EXPECT_FALSE(kit.currentSheet());

  screen->shareInfo("https://m.orvanta.com/c", "内容", "标题", 4);
  auto sheet = kit.currentSheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(*sheet->requestedPlatforms,
            (std::vector<std::string>{"wxsession", "wxtimeline", "qq", "qzone"}));
  EXPECT_EQ(sheet->text, "内容");
  EXPECT_EQ(sheet->presenter.lock(), screen);

  // Recording starts only now, so the single event expected below comes from the sheet and not
  // from the direct posts.
  recordEvents();
  kit.chooseSheetPlatform("qq");
  kit.finishSheet(200);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "notify/message_push_share");

  // A failed share writes its console line but adds no event, so the count stays at the 1 left by
  // the successful sheet.
  screen->shareInfo("u", "c", "t", 4);
  kit.finishSheet(svc::kShareResponseFailed);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(console.back(), "分享失败");
}

// Each known channel maps to exactly one platform. Values outside the table, such as 5 and -1,
// give an empty list instead of falling back to a default.
TEST_F(BaseScreenTest, SharePlatformTable) {
  using V = std::vector<std::string>;
  EXPECT_EQ(TBaseViewController::sharePlatformsForChannel(0), V{"wxsession"});
  EXPECT_EQ(TBaseViewController::sharePlatformsForChannel(1), V{"wxtimeline"});
  EXPECT_EQ(TBaseViewController::sharePlatformsForChannel(2), V{"qzone"});
  EXPECT_EQ(TBaseViewController::sharePlatformsForChannel(3), V{"qq"});
  EXPECT_EQ(TBaseViewController::sharePlatformsForChannel(5), V{});
  EXPECT_EQ(TBaseViewController::sharePlatformsForChannel(-1), V{});
}

TEST_F(BaseScreenTest, JoinedClassTipShowsOnceAfterRegistration) {
  std::shared_ptr<ui::ViewController> tip;
  // A non-null tip doubles as the sign that the factory was called, which the second half of the
  // test relies on.
  FrameLinks::setMakeHasClazzScreen([&](const std::string&) {
    tip = std::make_shared<ui::ViewController>();
    return tip;
  });
  auto defaults = ns::UserDefaults::standard();
  signInWithChild(
      ns::Value::dict({{"student_id", 3001}, {"clazz_id", "12"}, {"clazz_name", "三年级一班"}}));
  // Must be set before the screen is shown, because appearing is what reads and clears it.
  defaults->setBool(true, kIsFromStuRegiterKey);

  auto screen = std::make_shared<TBaseViewController>();
  auto nav = showInNavigation(screen);
  EXPECT_EQ(screen->baseLoginStatus, 0u);
  ASSERT_TRUE(tip);
  auto presented =
      std::dynamic_pointer_cast<ui::NavigationController>(nav->presentedViewController());
  ASSERT_TRUE(presented);
  EXPECT_EQ(presented->topViewController(), tip);
  EXPECT_FALSE(defaults->boolForKey(kIsFromStuRegiterKey));
  EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::LightContent);

  presented->dismissViewControllerAnimated(false);
  tip.reset();
  // Appearing again by hand repeats the check. The flag was used up the first time, so the factory
  // is not called and tip stays null.
  screen->viewWillAppear(false);
  EXPECT_FALSE(tip);
}

// Each child fails one condition: a class id of 0, a name that is the text "(null)", and a real
// null name. None builds a tip, but the flag is used up all the same.
TEST_F(BaseScreenTest, JoinedClassTipNeedsAClassButAlwaysClearsTheFlag) {
  int built = 0;
  FrameLinks::setMakeHasClazzScreen([&](const std::string&) {
    ++built;
    return std::make_shared<ui::ViewController>();
  });
  auto defaults = ns::UserDefaults::standard();
  for (const ns::Value& child :
       {ns::Value::dict({{"clazz_id", 0}, {"clazz_name", "一班"}}),
        ns::Value::dict({{"clazz_id", 12}, {"clazz_name", "(null)"}}),
        ns::Value::dict({{"clazz_id", 12}, {"clazz_name", ns::Value::null()}})}) {
    signInWithChild(child);
    // Set again in each round, since the previous screen cleared it.
    defaults->setBool(true, kIsFromStuRegiterKey);
    auto screen = std::make_shared<TBaseViewController>();
    showInNavigation(screen);
    EXPECT_FALSE(defaults->boolForKey(kIsFromStuRegiterKey)) << child.description();
  }
  EXPECT_EQ(built, 0);

  // Signed out: the flag is not even read.
  TUserModel::sharedUser()->logout();
  defaults->setBool(true, kIsFromStuRegiterKey);
  auto screen = std::make_shared<TBaseViewController>();
  showInNavigation(screen);
  // Status 2 stands for signed out here, against the 0 seen with a signed-in user and child.
  EXPECT_EQ(screen->baseLoginStatus, 2u);
  EXPECT_TRUE(defaults->boolForKey(kIsFromStuRegiterKey));
}

// Production and staging share one signing salt and test has its own. An unknown name, such as
// "dragon", is treated as production.
TEST_F(BaseScreenTest, RegistrationEnvironmentTable) {
  auto prod = TBaseViewController::registerEnvironmentFor("prod");
  EXPECT_EQ(prod.type, OVRegisterHandle::kProd);
  EXPECT_EQ(prod.secretKey, AppConfig::signingSalt());
  auto staging = TBaseViewController::registerEnvironmentFor("staging");
  EXPECT_EQ(staging.type, OVRegisterHandle::kStaging);
  EXPECT_EQ(staging.secretKey, AppConfig::signingSalt());
  auto test = TBaseViewController::registerEnvironmentFor("test");
  EXPECT_EQ(test.type, OVRegisterHandle::kTest);
  EXPECT_EQ(test.secretKey, OVServerSet::kTestSigningSalt);
  EXPECT_EQ(TBaseViewController::registerEnvironmentFor("dragon").type, OVRegisterHandle::kProd);
}

// Follows one registration from start to login: the screen fills the shared handle, pushes the
// module's first step, and then reacts to the blocks it installed on the handle.
TEST_F(BaseScreenTest, RegisterStudentConfiguresTheHandleAndPushesItsFirstStep) {
  recordEvents();
  std::string servicePara;
  FrameLinks::setMakeCustomerServiceScreen([&](const std::string& para) {
    servicePara = para;
    return std::make_shared<ui::ViewController>();
  });
  auto screen = std::make_shared<TBaseViewController>();
  auto nav = showInNavigation(screen);
  screen->registerStudentAction();

  auto handle = screen->handle;
  ASSERT_EQ(handle, OVRegisterHandle::sharedRegisterHandle());
  EXPECT_EQ(handle->environmentType(), OVRegisterHandle::kProd);
  EXPECT_EQ(handle->secretKey(), AppConfig::signingSalt());
  EXPECT_EQ(handle->appName(), "OrvantaParent");
  EXPECT_EQ(handle->appVersion(), kVersion);
  // The usual text form of a UUID: 32 hex digits and 4 hyphens.
  EXPECT_EQ(handle->uuid().size(), 36u);
  EXPECT_EQ(handle->localIP(), "");
  EXPECT_EQ(handle->ktwelve(), 1);
  EXPECT_EQ(handle->styleType(), 1);
  EXPECT_EQ(handle->parameters().host, OVServerSet::getAllServer()["prod"]["requesturl"].string());
  auto first = handle->registerController();
  EXPECT_EQ(nav->topViewController(), first);
  EXPECT_TRUE(svc::KeyboardManager::shared().isEnabled());

  // A missing message gives a nil extra; a message is wrapped under errMsg, as the second call
  // shows.
  handle->clickBlock()("register", "page_add_teacher", std::nullopt);
  handle->clickBlock()("register", "submit", std::string("老师号码错误"));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "register/page_add_teacher");
  EXPECT_TRUE(events[0].extra.isNil());
  EXPECT_EQ(events[1].extra["errMsg"].string(), "老师号码错误");

  handle->jumpToCustomServiceBlock()(first, "type=register");
  EXPECT_EQ(servicePara, "type=register");
  EXPECT_EQ(events.back().name, "personal/online_svr_click");
  // The stack now holds the base screen, the first registration step and the customer service
  // screen.
  EXPECT_EQ(nav->viewControllers().size(), 3u);

  // Login: the module's screens stay, the handle forgets its first screen.
  handle->loginBlock()(first, std::nullopt);
  EXPECT_EQ(nav->viewControllers().size(), 3u);
  EXPECT_FALSE(svc::KeyboardManager::shared().isEnabled());
  // With the first step forgotten, asking again yields a different controller, so a later
  // registration does not reopen the finished one.
  EXPECT_NE(handle->registerController(), first);
}

// The blocks stay on the shared handle after the screen dies, so they must not own it or assume it
// exists. Calling them then has to be harmless and record nothing.
TEST_F(BaseScreenTest, RegistrationCallbacksDoNothingOnceTheScreenIsGone) {
  recordEvents();
  auto handle = OVRegisterHandle::sharedRegisterHandle();
  {
    // The scope ends the test's ownership; with no navigation stack, only the pending check still
    // holds the screen.
    auto screen = std::make_shared<TBaseViewController>();
    screen->registerStudentAction();  // no navigation controller: nothing pushed
  }
  dispatch::RunLoop::main().resetForTesting();  // drop the pending network check
  handle->clickBlock()("register", "page_add_name", std::nullopt);
  handle->jumpToCustomServiceBlock()(nullptr, "x");
  EXPECT_TRUE(events.empty());
}

}  // namespace
