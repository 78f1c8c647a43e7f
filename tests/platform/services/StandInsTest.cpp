// Push, analytics, sharing, WeChat and keyboard stand-ins: what they record
// and how they answer as scripted.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "platform/services/Analytics.h"
#include "platform/services/CallLog.h"
#include "platform/services/KeyboardManager.h"
#include "platform/services/PushClient.h"
#include "platform/services/ShareKit.h"
#include "platform/services/StandIns.h"
#include "platform/services/WeChatApi.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Testing.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

namespace svc {
namespace {

using dispatch::RunLoop;

// Calls the shared service objects as an app would, then reads back their state, call logs and
// answers. Answers to tag requests and direct posts arrive through the main run loop, so those
// tests drain it before looking, while sheet choices and WeChat responses reach their delegate
// inside the call. Codes scripted beforehand are used up one per request, after which the default,
// success, applies. The singletons and the run loop outlive a test, so the fixture resets them on
// both sides of it.
class StandInsTest : public ::testing::Test {
 protected:
  void SetUp() override { resetAll(); }
  void TearDown() override {
    resetAll();
    // Echo switch and sink are static, and the echo test's sink captures a local vector by
    // reference. Left in place, it would write to a destroyed vector when a later test logs a
    // call.
    CallLog::setEcho(false);
    CallLog::setEchoSink({});
  }
  static void resetAll() {
    RunLoop::main().resetForTesting();
    resetStandInsForTesting();
  }
};

TEST_F(StandInsTest, EchoPrintsOneLinePerCallWithSecretsHidden) {
  std::vector<std::string> lines;
  CallLog::setEchoSink([&](const std::string& line) { lines.push_back(line); });

  // A sink alone prints nothing while echo is off, and switching echo on does not replay this
  // call: only the three later ones show up in lines.
  Analytics::shared().event("before-echo");
  EXPECT_TRUE(lines.empty());

  CallLog::setEcho(true);
  ShareKit::shared().setWeChatHandler("wx42", "0123456789abcdef0123456789abcdef",
                                      "http://www.example.com/");
  Analytics::shared().event("Load", "Load_login");
  PushClient::shared().registerDeviceToken(std::string("\x01\x02\x03", 3));

  ASSERT_EQ(lines.size(), 3u);
  // Arguments print by name in a fixed layout, and only the sensitive values turn into asterisks;
  // the app id and the URL stay readable.
  EXPECT_EQ(lines[0], R"(share.setWeChatHandler {appId: "wx42", appSecret: "***", )"
                      R"(url: "http://www.example.com/"})");
  EXPECT_EQ(lines[1], R"(analytics.event {eventId: "Load", label: "Load_login"})");
  EXPECT_EQ(lines[2], R"(push.registerDeviceToken {token: "***"})");
  // The record itself keeps the values for tests.
  EXPECT_EQ(ShareKit::shared().weChatHandler()->secret, "0123456789abcdef0123456789abcdef");
}

TEST_F(StandInsTest, PushKeepsSetUpTokenPayloadsAndBadge) {
  PushClient& push = PushClient::shared();
  push.registerForRemoteNotificationTypes(7);
  ns::Value launch = ns::Value::dict({{"k", "v"}});
  push.setupWithOption(launch, "abcdef0123456789abcdef01", "Publish channel", true, std::nullopt);
  push.registerDeviceToken("tok");
  push.handleRemoteNotification(ns::Value::dict({{"tag", "订单"}}));
  EXPECT_TRUE(push.setBadge(0));

  EXPECT_EQ(push.registeredTypes(), 7u);
  EXPECT_TRUE(push.isSetUp());
  EXPECT_EQ(push.appKey(), "abcdef0123456789abcdef01");
  EXPECT_EQ(push.channel(), "Publish channel");
  EXPECT_TRUE(push.isProduction());
  EXPECT_FALSE(push.advertisingIdentifier());
  EXPECT_EQ(push.launchOptions(), launch);
  EXPECT_EQ(push.deviceToken(), "tok");
  ASSERT_EQ(push.receivedNotifications().size(), 1u);
  EXPECT_EQ(push.receivedNotifications()[0]["tag"].string(), "订单");
  // Names come out in call order and are the log's own: setupWithOption is recorded as plain
  // setup.
  EXPECT_EQ(push.log().names(), (std::vector<std::string>{"registerForRemoteNotificationTypes",
                                                          "setup", "registerDeviceToken",
                                                          "handleRemoteNotification", "setBadge"}));
}

TEST_F(StandInsTest, TagsAndAliasAnswerLaterWithScriptedCodes) {
  PushClient& push = PushClient::shared();
  // Codes go to requests in the order of the setTags calls: u1 gets the timeout, u2 gets 0, and
  // the third call finds the script empty.
  push.scriptTagsAliasResults({PushClient::kTagsAliasTimeout, 0});
  struct Answer {
    int64_t code;
    PushClient::Tags tags;
    std::string alias;
  };
  std::vector<Answer> answers;
  auto record = [&](int64_t code, const PushClient::Tags& tags, const std::string& alias) {
    answers.push_back({code, tags, alias});
  };

  push.setTags(std::set<std::string>{"grade3", "parent"}, "u1", record);
  push.setTags(std::set<std::string>{"grade4"}, "u2", record);
  push.setTags(std::nullopt, "", record);  // past the script: the default, success
  EXPECT_TRUE(answers.empty()) << "answers never come inside setTags";

  RunLoop::main().drain();
  ASSERT_EQ(answers.size(), 3u);
  // A failed request still hands back the tags and alias it was made with, so the callback can
  // tell which request failed and try it again.
  EXPECT_EQ(answers[0].code, PushClient::kTagsAliasTimeout);
  EXPECT_EQ(answers[0].tags, (std::set<std::string>{"grade3", "parent"}));
  EXPECT_EQ(answers[0].alias, "u1");
  EXPECT_EQ(answers[1].code, 0);
  EXPECT_EQ(answers[2].code, 0);
  EXPECT_FALSE(answers[2].tags);
  // Only successes change what is registered; the last one cleared it all.
  EXPECT_FALSE(push.currentTags());
  EXPECT_EQ(push.currentAlias(), "");
}

TEST_F(StandInsTest, HeldTagsAliasRequestsWaitForTheTest) {
  PushClient& push = PushClient::shared();
  // While answers are held, draining the loop delivers nothing; the request counts as pending
  // until answerTagsAlias supplies its code.
  push.setHoldTagsAliasAnswers(true);
  std::vector<int64_t> codes;
  push.setTags(
      std::set<std::string>{"a"}, "u1",
      [&](int64_t code, const PushClient::Tags&, const std::string&) { codes.push_back(code); });
  RunLoop::main().drain();
  EXPECT_TRUE(codes.empty());
  EXPECT_EQ(push.pendingTagsAliasCount(), 1u);

  EXPECT_TRUE(push.answerTagsAlias(0));
  // The call above took the only pending request, so a second one has nothing to answer and
  // returns false.
  EXPECT_FALSE(push.answerTagsAlias(0));
  RunLoop::main().drain();
  EXPECT_EQ(codes, std::vector<int64_t>{0});
  EXPECT_EQ(push.currentAlias(), "u1");

  // A reset drops answers that are already on their way.
  push.setHoldTagsAliasAnswers(false);
  // With holding off, the answer is under way as soon as setTags returns. The reset comes before
  // the drain, so codes keeps its single entry and the alias ends up empty, neither u1 nor u2.
  push.setTags(std::nullopt, "u2", [&](int64_t code, const PushClient::Tags&, const std::string&) {
    codes.push_back(code);
  });
  push.reset();
  RunLoop::main().drain();
  EXPECT_EQ(codes.size(), 1u);
  EXPECT_EQ(push.currentAlias(), "");
}

TEST_F(StandInsTest, AnalyticsRecordsStartAndEvents) {
  Analytics& a = Analytics::shared();
  // Events sent before the start call are kept too; the last member of Event tells them apart,
  // false here and true for the two sent after startWithAppkey.
  a.event("early");
  a.startWithAppkey("0123456789abcdef01234567", 0, std::nullopt);
  a.event("Load", "Load_nologin");
  a.event("index");

  EXPECT_TRUE(a.isStarted());
  EXPECT_EQ(a.appKey(), "0123456789abcdef01234567");
  EXPECT_EQ(a.reportPolicy(), 0);
  EXPECT_FALSE(a.channelId());
  EXPECT_EQ(a.events(), (std::vector<Analytics::Event>{{"early", std::nullopt, false},
                                                       {"Load", "Load_nologin", true},
                                                       {"index", std::nullopt, true}}));
}

TEST_F(StandInsTest, KeyboardManagerRecordsSettings) {
  KeyboardManager& k = KeyboardManager::shared();
  k.setEnable(true);
  k.setShouldResignOnTouchOutside(true);
  k.setEnableAutoToolbar(true);
  k.disableDistanceHandlingInClass("ChatViewController");
  k.disableToolbarInClass("ChatViewController");
  k.setEnable(false);

  EXPECT_FALSE(k.isEnabled());
  EXPECT_TRUE(k.shouldResignOnTouchOutside());
  EXPECT_EQ(k.distanceHandlingDisabledClasses(), std::set<std::string>{"ChatViewController"});
  EXPECT_EQ(k.toolbarDisabledClasses(), std::set<std::string>{"ChatViewController"});
  // The log counts both calls, on and off, while isEnabled shows just the latest value.
  EXPECT_EQ(k.log().count("setEnable"), 2u);
}

// Puts a text field near the bottom of the screen: it runs from y 600 to 640, low enough for the
// keyboard to cover it on a screen 667 high. The field exists only once viewDidLoad has run.
class FieldScreen : public ui::ViewController {
 public:
  void viewDidLoad() override {
    field = std::make_shared<ui::TextField>(ui::Rect(10, 600, 300, 40));
    view()->addSubview(field);
  }
  std::shared_ptr<ui::TextField> field;
};
// Differs from its base in class name alone. Distance handling is switched off by class name, so
// this screen can be excluded while FieldScreen still moves.
class ExcludedScreen : public FieldScreen {};

// Switched on by the app, the manager moves the top screen's view up until
// the field being edited clears the keyboard by 10 points, and back when the
// keyboard goes; a screen class with distance handling off stays put.
TEST_F(StandInsTest, KeyboardManagerMovesTheScreenOutOfTheKeyboardsWay) {
  ui::testing::reset();
  // The expected offsets are worked out from this size, so it must be set before any window is
  // made.
  ui::Screen::main().setSize(375, 667);
  KeyboardManager& k = KeyboardManager::shared();
  auto excluded = std::make_shared<ExcludedScreen>();
  k.disableDistanceHandlingInClass(excluded->className());
  struct Case {
    std::shared_ptr<FieldScreen> screen;
    bool switchedOn;
    double movedTo;
  };
  // The keyboard's top is at 667 - 216 = 451 and the field needs room down to 640 + 10 = 650, so
  // the view moves to y = 451 - 650 = -199. The order of rows matters: nothing switches the
  // manager off again, so the row that needs it off comes first.
  const Case cases[] = {
      {std::make_shared<FieldScreen>(), false, 0},
      {std::make_shared<FieldScreen>(), true, -(640 + 10 - (667 - 216))},
      {excluded, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen->className());
    if (c.switchedOn)
      k.setEnable(true);
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(c.screen);
    window->makeKeyAndVisible();
    ASSERT_TRUE(c.screen->field->becomeFirstResponder());
    EXPECT_EQ(c.screen->view()->frame(), ui::Rect(0, c.movedTo, 375, 667));
    c.screen->field->resignFirstResponder();
    // Giving up the field brings the view back to the origin, also in the rows where it never
    // moved.
    EXPECT_EQ(c.screen->view()->frame(), ui::Rect(0, 0, 375, 667));
    // Takes the window out of the application so that the next row starts without the previous
    // screen.
    ui::Application::shared().removeWindow(window.get());
  }
  ui::testing::reset();
}

// --- sharing ---

class RecordingSheetDelegate : public ShareSheetDelegate {
 public:
  // The data comes by mutable reference, so a delegate can still change what is shared once the
  // platform is known. With newUrl empty the URL stays as it was set.
  void didSelectSharePlatform(const std::string& platform, ShareData& data) override {
    selected.push_back(platform);
    if (!newUrl.empty())
      data.setUrl(platform, newUrl);
  }
  void didFinishShare(const ShareResponse& response) override { finished.push_back(response); }

  std::string newUrl;
  std::vector<std::string> selected;
  std::vector<ShareResponse> finished;
};

TEST_F(StandInsTest, DirectPostsCompleteOnMainWithScriptedCodes) {
  ShareKit& kit = ShareKit::shared();
  kit.setShareUrl(kSharePlatformQQ, "http://x/page");
  kit.setShareTitle(kSharePlatformQQ, "Title");
  // One code for two posts: the first fails and the second falls back to success.
  kit.scriptPostResults({kShareResponseFailed});
  std::vector<ShareResponse> done;
  auto completion = [&](const ShareResponse& r) { done.push_back(r); };

  kit.postShare({kSharePlatformQQ}, "text", "logo.png", {}, completion);
  kit.postShare({kSharePlatformQQ}, "text", "logo.png", {}, completion);
  EXPECT_TRUE(done.empty());
  RunLoop::main().drain();

  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].responseCode, kShareResponseFailed);
  EXPECT_EQ(done[1].responseCode, kShareResponseSuccess);
  EXPECT_EQ(done[1].platform(), "qq");
  EXPECT_EQ(done[1].data["qq"]["url"].string(), "http://x/page");
  // The failed post is recorded like the successful one, with the title set for its platform
  // beforehand.
  ASSERT_EQ(kit.posts().size(), 2u);
  EXPECT_EQ(kit.posts()[0].content, "text");
  EXPECT_EQ(kit.posts()[0].imageName, "logo.png");
  EXPECT_EQ(kit.posts()[0].shared.title, "Title");
}

TEST_F(StandInsTest, SheetOffersInstalledPlatformsAndReportsTheChoice) {
  ShareKit& kit = ShareKit::shared();
  kit.hidePlatformsNotInstalled({"qq", "qzone", "wxtimeline", "wxsession"});
  // Hiding needs both steps: qzone is on the list above and is marked as not installed. The other
  // three are on the list too but count as installed, so they stay.
  kit.setPlatformInstalled("qzone", false);
  for (const char* p : {"wxsession", "wxtimeline", "qq", "qzone"})
    kit.setShareUrl(p, "http://x/old");
  auto delegate = std::make_shared<RecordingSheetDelegate>();
  delegate->newUrl = "http://x/new";

  kit.presentShareSheet({}, "key", "content", "logo.png",
                        std::vector<std::string>{"wxsession", "wxtimeline", "qq", "qzone"},
                        delegate);
  ASSERT_TRUE(kit.currentSheet());
  // The offer keeps the order of the request, not that of the hide list.
  EXPECT_EQ(kit.currentSheet()->offeredPlatforms,
            (std::vector<std::string>{"wxsession", "wxtimeline", "qq"}));
  EXPECT_FALSE(kit.chooseSheetPlatform("qzone")) << "not offered";

  EXPECT_TRUE(kit.chooseSheetPlatform("wxtimeline"));
  EXPECT_EQ(delegate->selected, std::vector<std::string>{"wxtimeline"});
  // The delegate's new URL has replaced the old one for the chosen platform only; qq keeps its
  // own.
  EXPECT_EQ(kit.shareData().content("wxtimeline").url, "http://x/new");
  EXPECT_EQ(kit.shareData().content("qq").url, "http://x/old");

  EXPECT_TRUE(kit.finishSheet(kShareResponseSuccess));
  ASSERT_EQ(delegate->finished.size(), 1u);
  EXPECT_EQ(delegate->finished[0].responseCode, 200);
  EXPECT_EQ(delegate->finished[0].platform(), "wxtimeline");
  // The response carries the URL as the delegate left it, not the one set before the sheet opened.
  EXPECT_EQ(delegate->finished[0].data["wxtimeline"]["url"].string(), "http://x/new");
  EXPECT_FALSE(kit.currentSheet());
  EXPECT_FALSE(kit.finishSheet(200)) << "no sheet left";

  // No list: every platform; closing without sharing calls nobody.
  kit.presentShareSheet({}, "key", "content", "logo.png", std::nullopt, delegate);
  // The hide list still applies without a request, so qzone is missing here as well;
  // requestedPlatforms stays empty to show that no list was given.
  EXPECT_EQ(kit.currentSheet()->offeredPlatforms.size(), 3u);
  EXPECT_FALSE(kit.currentSheet()->requestedPlatforms);
  EXPECT_TRUE(kit.dismissSheet());
  EXPECT_EQ(delegate->finished.size(), 1u);
}

TEST_F(StandInsTest, SheetFinishedWithoutChoiceOrDelegateIsSafe) {
  ShareKit& kit = ShareKit::shared();
  auto delegate = std::make_shared<RecordingSheetDelegate>();
  kit.presentShareSheet({}, "key", "c", "logo.png", std::nullopt, delegate);
  EXPECT_TRUE(kit.finishSheet(kShareResponseFailed));
  ASSERT_EQ(delegate->finished.size(), 1u);
  // Finishing before a choice still reports to the delegate, with an empty platform name.
  EXPECT_EQ(delegate->finished[0].platform(), "");

  {
    // The test's only reference to this delegate ends with the block, while the sheet stays open;
    // choosing and finishing must still return true.
    auto gone = std::make_shared<RecordingSheetDelegate>();
    kit.presentShareSheet({}, "key", "c", "logo.png", std::nullopt, gone);
  }
  EXPECT_TRUE(kit.chooseSheetPlatform("qq"));
  EXPECT_TRUE(kit.finishSheet(200));
}

// --- WeChat ---

class RecordingWeChatDelegate : public WeChatApiDelegate {
 public:
  void onResp(const BaseResp& resp) override {
    // Only the dynamic type tells a payment response from others, since both arrive as BaseResp;
    // the cast gives null for anything but a PayResp.
    isPay.push_back(dynamic_cast<const PayResp*>(&resp) != nullptr);
    codes.push_back(resp.errCode);
    texts.push_back(resp.errStr);
  }
  std::vector<bool> isPay;
  std::vector<int> codes;
  std::vector<std::optional<std::string>> texts;
};

TEST_F(StandInsTest, WeChatOpenURLsGiveResponsesOnlyForTheRegisteredApp) {
  WeChatApi& api = WeChatApi::shared();
  RecordingWeChatDelegate d;
  EXPECT_FALSE(api.handleOpenURL("wx42://pay/?ret=0", &d)) << "before registration";
  EXPECT_TRUE(api.registerApp("wx42", "Pellucina"));

  struct Case {
    std::string url;
    bool accepted;
    bool pay;
    int code;
    std::optional<std::string> text;
  };
  // The scheme must match the registered app id, in either letter case, and the host pay selects a
  // PayResp. A ret that is missing or only partly a number becomes kWXErrCodeCommon, so 0abc is
  // not read as 0. The row with spaces, an ampersand and Chinese text checks that payResponseURL
  // and the parser agree on escaping.
  const std::vector<Case> cases = {
      {WeChatApi::payResponseURL("wx42", 0), true, true, 0, std::nullopt},
      {WeChatApi::payResponseURL("wx42", -2), true, true, -2, std::nullopt},
      {WeChatApi::payResponseURL("wx42", -1, "支付失败 & retry"), true, true, -1,
       "支付失败 & retry"},
      {"WX42://pay/?ret=-3", true, true, -3, std::nullopt},
      {"wx42://pay/", true, true, kWXErrCodeCommon, std::nullopt},           // no code: not success
      {"wx42://pay/?ret=0abc", true, true, kWXErrCodeCommon, std::nullopt},  // unreadable
      {"wx42://oauth?ret=0", true, false, 0, std::nullopt},
      {"wx99://pay/?ret=0", false, false, 0, std::nullopt},
      {"not a url", false, false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new delegate for each URL, so that exactly one code means one response to this URL.
    RecordingWeChatDelegate one;
    EXPECT_EQ(api.handleOpenURL(c.url, &one), c.accepted) << c.url;
    // A refused URL must not reach the delegate; the pay, code and text columns of such rows are
    // not looked at.
    if (!c.accepted) {
      EXPECT_TRUE(one.codes.empty()) << c.url;
      continue;
    }
    ASSERT_EQ(one.codes.size(), 1u) << c.url;
    EXPECT_EQ(one.isPay[0], c.pay) << c.url;
    EXPECT_EQ(one.codes[0], c.code) << c.url;
    EXPECT_EQ(one.texts[0], c.text) << c.url;
  }
  EXPECT_TRUE(d.codes.empty());
}

TEST_F(StandInsTest, WeChatAnswersAsScriptedAndKeepsPaymentRequests) {
  WeChatApi& api = WeChatApi::shared();
  EXPECT_TRUE(api.isAppInstalled());
  EXPECT_TRUE(api.isApiSupported());
  api.setAppInstalled(false);
  api.setApiSupported(false);
  EXPECT_FALSE(api.isAppInstalled());
  EXPECT_FALSE(api.isApiSupported());

  PayReq req{"1900000109",
             "wx201410272009395522657a690389285100",
             "5K8264ILTKCH16CQ2502SI8ZNMTM67VS",
             1412000000,
             "Sign=WXPay",
             "C380BEC2BFD727A4B6845133519F3AD6",
             ""};
  EXPECT_TRUE(api.sendReq(req));
  api.setSendReqAnswer(false);
  EXPECT_FALSE(api.sendReq(req));
  // The request answered with false is kept as well, so the list shows what was tried, not what
  // succeeded.
  ASSERT_EQ(api.sentRequests().size(), 2u);
  EXPECT_EQ(api.sentRequests()[0], req);
  EXPECT_EQ(api.sentRequests()[0].openID, "");
  EXPECT_EQ(api.log().last("sendPayReq").args["timeStamp"].unsignedIntValue(), 1412000000u);
}

}  // namespace
}  // namespace svc
