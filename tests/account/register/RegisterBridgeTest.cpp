/*
 * Loads sandbox pages in the registration module's web screen and checks the "external" object
 * that their script sees. Through it a page reads its start parameters and asks the host for
 * customer service; pages of other hosts do not get it. open() puts a screen in the window and
 * waits for the first load, and eval() then runs script inside the page. Whatever starts another
 * load needs settle() before its result is read. The web base and the host's block live in the
 * shared handle, so they apply to all screens of a test.
 */
#include <memory>
#include <string>
#include <thread>

#include "account/register/OVRegLogSuperWebviewController.h"
#include "account/register/OVRegisterErrorView.h"
#include "platform/foundation/JSON.h"
#include "platform/script/Context.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "tests/account/register/RegisterFixture.h"

namespace {

using Screen = OVRegLogSuperWebviewController;

class RegisterBridgeTest : public RegisterTest {
 protected:
  void SetUp() override {
    // The base set-up points the handle at the registration API, so the web host has to be
    // configured after it. In the other order the sandbox pages would belong to a foreign host and
    // get no bridge.
    RegisterTest::SetUp();
    // The module's web base is the sandbox web host.
    configure(box->web().baseUrl());
  }

  std::string page(const std::string& name) { return box->web().baseUrl() + "pages/" + name; }

  // Pushes a page screen for `url` onto a navigation stack in the window
  // and waits for its first load.
  std::shared_ptr<Screen> open(const std::string& url) {
    auto screen = std::make_shared<Screen>();
    screen->setTitle("帮助与反馈");
    // The address and title are set before the push, since showing the screen starts the load.
    screen->openUrl = url;
    nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    window->setRootViewController(nav);
    nav->pushViewController(screen, false);
    // Asking for the view makes sure it is loaded, and the web view with it, before settle() uses
    // the web view.
    screen->view();
    settle(screen);
    return screen;
  }
  static bool settle(const std::shared_ptr<Screen>& s) {
    // A load that is still queued does not count as loading yet. The drain lets it begin, or the
    // wait below could end before the page was fetched.
    dispatch::RunLoop::main().drain();
    return dispatch::RunLoop::main().runUntil([&] { return !s->webView->isLoading(); });
  }
  static std::string eval(const std::shared_ptr<Screen>& s, const std::string& script) {
    return s->webView->stringByEvaluatingJavaScriptFromString(script);
  }

  std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(RegisterBridgeTest, PageReadsTheEightInitialParameters) {
  // Has to be stored before the page asks for its parameters, as the value is read from the user
  // defaults.
  ns::UserDefaults::standard()->setString("img.example.com", "img_domain");
  auto screen = open(page("register_bridge.html"));
  ASSERT_EQ(eval(screen, "String(hasExternal)"), "true");
  auto params = ns::JSON::parse(eval(screen, "initParams"));
  ASSERT_TRUE(params.ok());
  EXPECT_EQ(params->keys(),
            (std::vector<std::string>{"client_name", "client_type", "domain", "img_domain",
                                      "native_version", "server_type", "uuid", "ver"}));
  EXPECT_EQ((*params)["client_type"].string(), "mobile");
  EXPECT_EQ((*params)["client_name"].string(), "OrvantaParent");
  EXPECT_EQ((*params)["img_domain"].string(), "img.example.com");
  EXPECT_EQ((*params)["domain"].string(), box->web().baseUrl());
  EXPECT_EQ((*params)["native_version"].string(), "3.1.0");
  EXPECT_FALSE((*params)["uuid"].string().empty());
  EXPECT_EQ((*params)["server_type"].string(), "test");  // the local environment
  EXPECT_EQ((*params)["ver"].string(), "2.2.0.1000");
  // An empty page title keeps the opener's.
  EXPECT_EQ(screen->title(), "帮助与反馈");
}

TEST_F(RegisterBridgeTest, ServerTypeFollowsTheEnvironmentAndImageDomainDefaultsToEmpty) {
  auto handle = OVRegisterHandle::sharedRegisterHandle();
  // Types 0 and 3 share the name "test", while 1 and 2 have their own. initParamsJSON() is static
  // and reads the shared handle, so no screen is needed.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "test"}, {1, "staging"}, {2, "prod"}, {3, "test"}};
  for (auto [type, name] : cases) {
    handle->setEnvironmentType(type);
    auto params = ns::JSON::parse(Screen::initParamsJSON());
    ASSERT_TRUE(params.ok());
    EXPECT_EQ((*params)["server_type"].string(), name) << type;
    // The defaults are fresh in this test, so the key is sent with an empty text instead of being
    // left out.
    EXPECT_EQ((*params)["img_domain"].string(), "");
  }
}

TEST_F(RegisterBridgeTest, CustomerServiceGoesToTheHostAndOtherCallsDoNothing) {
  std::string para;
  std::shared_ptr<ui::ViewController> from;
  auto screen = open(page("register_bridge.html"));
  // Without a block the call does nothing.
  EXPECT_TRUE(screen->webView->tapElement("客服"));
  EXPECT_TRUE(screen->webView->scriptErrors().empty());

  // The block writes to locals of this test by reference; TearDown takes it off the shared handle
  // again.
  OVRegisterHandle::sharedRegisterHandle()->setJumpToCustomServiceBlock(
      [&](const std::shared_ptr<ui::ViewController>& page, const std::string& text) {
        from = page;
        para = text;
      });
  EXPECT_TRUE(screen->webView->tapElement("客服"));
  EXPECT_EQ(para, R"({"from":"bridge"})");
  EXPECT_EQ(from, screen);

  // The stack size is noted first, because an ignored call must neither raise a script error nor
  // push a screen.
  size_t stack = nav->viewControllers().size();
  eval(screen, "callIgnored()");
  EXPECT_EQ(eval(screen, "String(ignoredOk)"), "true");
  EXPECT_TRUE(screen->webView->scriptErrors().empty());
  EXPECT_EQ(nav->viewControllers().size(), stack);

  // A call from the page's script thread reaches the screen on the main thread.
  para.clear();
  auto context = screen->webView->javaScriptContext();
  std::thread worker([&] { context->evaluate("external.jumpToCustomService('worker')"); });
  // After the join the call has certainly been made. The empty text then shows that it was queued
  // and not run on the worker, and the drain delivers it.
  worker.join();
  EXPECT_EQ(para, "");
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(para, "worker");
}

TEST_F(RegisterBridgeTest, CallsAfterTheScreenIsGoneDoNothing) {
  int calls = 0;
  OVRegisterHandle::sharedRegisterHandle()->setJumpToCustomServiceBlock(
      [&](const std::shared_ptr<ui::ViewController>&, const std::string&) { ++calls; });
  auto screen = open(page("register_bridge.html"));
  // The context and the web view are held here so that the page's script can still run once the
  // screen has gone.
  auto context = screen->webView->javaScriptContext();
  auto webView = screen->webView;
  nav->popViewControllerAnimated(false);
  // Work still queued may hold the screen, so the queue is emptied before the test gives up its
  // own reference.
  dispatch::RunLoop::main().drain();
  screen.reset();
  // The script's value is that of its last expression. A nullish answer therefore means
  // getInitParams() returned nothing, while ok shows that neither call threw.
  auto answer = context->evaluate("external.jumpToCustomService('late'); external.getInitParams()");
  EXPECT_TRUE(answer.ok);
  EXPECT_TRUE(answer.nullish);
  EXPECT_EQ(calls, 0);
}

TEST_F(RegisterBridgeTest, LinksOpenNewScreensAndOtherHostsGetNoBridge) {
  auto screen = open(page("register_bridge.html"));
  // Reloading the same URL stays in the screen.
  screen->webView->reload();
  settle(screen);
  EXPECT_EQ(nav->topViewController(), screen);

  // A link of the module's host opens a new page screen.
  ASSERT_TRUE(screen->webView->tapElement("帮助"));
  dispatch::RunLoop::main().drain();
  // The cast gives null if the top controller is not a page screen, which the assertion below
  // catches before openUrl is read.
  auto next = std::dynamic_pointer_cast<Screen>(nav->topViewController());
  ASSERT_TRUE(next);
  ASSERT_NE(next, screen);
  EXPECT_EQ(next->openUrl, page("register_help.html"));
  settle(next);
  EXPECT_EQ(next->title(), "帮助与反馈 3.1.0");  // the page read the bridge

  // A link to another host leaves the app; that host's pages get no bridge.
  const std::string outside = box->registrationApi().baseUrl() + "outside";
  eval(next, "location.href = '" + outside + "'");
  settle(next);
  // The address goes to the application, and the screen stays on top without a new one being
  // pushed.
  EXPECT_EQ(ui::Application::shared().openedURLs().back(), outside);
  EXPECT_EQ(nav->topViewController(), next);

  // Opened directly as a screen's own address, the foreign page does load, but without the object.
  // "typeof" is used because naming an undeclared variable would throw.
  auto foreign = open(outside);
  EXPECT_EQ(eval(foreign, "typeof external"), "undefined");
}

TEST_F(RegisterBridgeTest, FailedLoadShowsTheErrorViewUntilRetried) {
  sandbox::Fault drop;
  drop.dropConnection = true;
  // The fault is set before the screen opens and lasts until clearFaults(), so the first load and
  // the first retry both fail.
  box->web().setFault("/pages/register_bridge.html", drop);
  auto screen = open(page("register_bridge.html"));
  auto error = ui::testing::first<OVRegisterErrorView>(screen->view());
  ASSERT_TRUE(error);
  EXPECT_TRUE(screen->webView->isHidden());
  EXPECT_EQ(error->label()->text(), "网络未连接，请稍后重试");
  EXPECT_EQ(error->frame(), screen->webView->frame());

  // First retry fails again: a new error view.
  ASSERT_TRUE(ui::testing::tapButton(screen->view(), "点击重试"));
  // The old view goes with the tap itself, before the new load has ended.
  EXPECT_FALSE(error->superview());
  settle(screen);
  auto second = ui::testing::first<OVRegisterErrorView>(screen->view());
  ASSERT_TRUE(second);
  // The first view is still held by the test, so its address cannot be reused and the comparison
  // proves that a new one was made.
  EXPECT_NE(second, error);

  box->web().clearFaults();
  ASSERT_TRUE(ui::testing::tapButton(screen->view(), "点击重试"));
  settle(screen);
  EXPECT_FALSE(ui::testing::first<OVRegisterErrorView>(screen->view()));
  EXPECT_FALSE(screen->webView->isHidden());
  EXPECT_EQ(eval(screen, "String(hasExternal)"), "true");
}

}  // namespace
