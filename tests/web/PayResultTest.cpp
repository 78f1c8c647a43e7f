/*
 * Tests the screen that asks the server whether an order is paid and then shows one of three state
 * views: paid, unpaid or undetermined. Small builders make the server replies, and openResult
 * scripts one, pushes the screen on a fresh navigation stack and waits for its first check. The
 * reply and the order have to be in place before the view is asked for, because the screen starts
 * that check by itself. The tests then compare layout and analytics labels, or tap buttons and
 * look at the resulting stack.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextMeasurer.h"
#include "tests/web/PaymentFixture.h"
#include "web/MyOrderWebController.h"
#include "web/NotiWebviewController.h"
#include "web/PayResultViewController.h"
#include "web/TCustomerServiceCenterController.h"

namespace {

using sandbox::ScriptedReply;

// The type "undefined" counts as none, so the check goes to kOrderTail, the path these tests
// script.
const ns::Value kOrder = ns::Value::dict({{"orderId", "o1"}, {"orderType", "undefined"}});
constexpr const char* kContent = "支付成功，您购买的服务已开通。";

// The reply's type decides which buttons the paid view gets. The url is sent with each type,
// though the tests look at it just for WEB_VIEW. The JSON writer does the quoting, so `content`
// needs no escaping by hand.
ScriptedReply paid(const std::string& type, const std::string& content = kContent) {
  return ScriptedReply::json(ns::JSON::write(ns::Value::dict({{"result", "success"},
                                                              {"isPay", true},
                                                              {"content", content},
                                                              {"type", type},
                                                              {"url", "pages/notice.html"}}))
                                 .value());
}
// Carries a text but no type or url: the unpaid view has a fixed pair of buttons.
ScriptedReply unpaid() {
  return ScriptedReply::json(R"j({"result":"success","isPay":false,"content":"订单尚未支付"})j");
}
// An envelope error says nothing about the order, so the screen shows its undetermined state and
// not the unpaid one.
ScriptedReply failed() {
  return ScriptedReply::json(R"j({"result":"400","message":"系统繁忙"})j");
}

}  // namespace

// Opens result screens without a web page or a WeChat answer before them.
class PayResultTest : public PaymentTest {
 protected:
  // The result screen for kOrder pushed over a plain root (and `below` more
  // screens), its first check answered by `reply`.
  std::shared_ptr<PayResultViewController> openResult(const ScriptedReply& reply, int below = 0) {
    // Makes the wait below count this screen's check alone, also when a test calls this in a loop.
    ui::testing::clearHudHistory();
    // Builds a new stack on each call, so the depth is known: with `below` 1 there are root,
    // filler and result screen, three in all.
    nav = showInNavigation(std::make_shared<ui::ViewController>());
    for (int i = 0; i < below; ++i)
      nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    box->appApi().script(kOrderTail, reply);
    auto screen = std::make_shared<PayResultViewController>();
    // Set before the push, because the first check reads the order from here.
    screen->orderDic = kOrder;
    nav->pushViewController(screen, false);
    screen->view();
    // Does not abort on failure, as this function returns a value; the tests assert on what they
    // find next.
    EXPECT_TRUE(waitForCompletions(1));
    return screen;
  }

  // The state view on screen (exactly one).
  static std::shared_ptr<ui::View> shownState(PayResultViewController& screen) {
    std::vector<std::shared_ptr<ui::View>> shown;
    // A state view that has not been built is null, and one that was replaced still exists without
    // a superview. Comparing the superview therefore finds the one on show.
    for (const auto& v : {screen.successView, screen.faileView, screen.unKnowView}) {
      if (v && v->superview() == screen.view())
        shown.push_back(v);
    }
    EXPECT_EQ(shown.size(), 1u);
    // Null when no state is shown, so a caller can stop with ASSERT before using it.
    return shown.empty() ? nullptr : shown[0];
  }

  // Keeps the order in which the search finds the buttons, so a comparison with an expected row
  // checks order, title and frame together.
  static std::vector<std::pair<std::string, ui::Rect>> buttons(const std::shared_ptr<ui::View>& v) {
    std::vector<std::pair<std::string, ui::Rect>> out;
    for (const auto& b : ui::testing::findAll<ui::Button>(v))
      out.emplace_back(b->titleForState(ui::kControlStateNormal).value_or(""), b->frame());
    return out;
  }
};

// Positions are computed from the screen width and not fixed, so the test does not depend on one
// screen size.
TEST_F(PayResultTest, EachCheckAnswerShowsItsStateLaidOutUnderThePicture) {
  const double w = ui::Screen::main().bounds().width();
  // Two buttons share a row with 20 at each side and 20 between them. At a width of 320 each is
  // 130 wide, the second starting at 170, while a lone full-width button takes 280.
  const double half = (w - 60) / 2;
  // Long enough to push the measured text height towards its limit of 160.
  const std::string longText(300, 'x');
  struct Case {
    const char* name;
    ScriptedReply reply;
    const char* picture;
    std::string text;
    const char* event;
    // Titles with their x and width; y comes from the text.
    std::vector<std::tuple<std::string, double, double>> row;
    bool service;
  };
  // NONE_VIEW stretches the single button over the row, but an unknown type leaves it half wide on
  // the right, as if the left one were still there. In the failed check the left button is
  // narrower, (w - 120) / 2, which at 320 is 100 against 130 for the right one.
  const Case cases[] = {
      {"paid, nothing to open",
       paid("NONE_VIEW"),
       "pay_success.png",
       kContent,
       "pay_result_success",
       {{"返回首页", 20, w - 40}},
       false},
      {"paid, order list",
       paid("ORDER_VIEW"),
       "pay_success.png",
       kContent,
       "pay_result_success",
       {{"查看详情", 20, half}, {"返回首页", w - 20 - half, half}},
       false},
      {"paid, web page",
       paid("WEB_VIEW"),
       "pay_success.png",
       kContent,
       "pay_result_success",
       {{"查看详情", 20, half}, {"返回首页", w - 20 - half, half}},
       false},
      {"paid, unknown type",
       paid("OTHER"),
       "pay_success.png",
       kContent,
       "pay_result_success",
       {{"返回首页", w - 20 - half, half}},
       false},
      {"paid, long text",
       paid("NONE_VIEW", longText),
       "pay_success.png",
       longText,
       "pay_result_success",
       {{"返回首页", 20, w - 40}},
       false},
      {"not paid",
       unpaid(),
       "pay_wrong.png",
       "订单尚未支付",
       "pay_result_failed",
       {{"重新支付", 20, half}, {"返回首页", w - 20 - half, half}},
       false},
      {"check failed",
       failed(),
       "pay_unknown.png",
       PayResultViewController::kUnknownText,
       "pay_result_abnormal",
       {{"刷新结果", 20, (w - 120) / 2}, {"返回首页", w - 20 - half, half}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before the screen opens, because the event expected below is recorded while the
    // first check is answered.
    svc::Analytics::shared().reset();
    auto screen = openResult(c.reply);
    auto state = shownState(*screen);
    ASSERT_TRUE(state);
    // The state view starts at 64, right under the header bar, and has the full screen height,
    // with nothing taken off for the bar.
    EXPECT_EQ(state->frame(), ui::Rect(0, 64, w, ui::Screen::main().bounds().height()));
    auto picture = ui::testing::first<ui::ImageView>(state);
    ASSERT_TRUE(picture && picture->image());
    EXPECT_EQ(picture->image()->name(), c.picture);
    // Centred: at a width of 320 the picture starts at 55 and ends at 265. Its lower edge is at 40
    // + 158 = 198.
    EXPECT_EQ(picture->frame(), ui::Rect((w - 210) / 2, 40, 210, 158));

    auto label = ui::testing::first<ui::Label>(state);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), c.text);
    // Measured with the label's own font at the label's width, then capped at 160 so a long text
    // cannot push the buttons down without end.
    const double height =
        std::min(ui::TextMeasurer::boundingSize(c.text, label->font(), w - 70).height, 160.0);
    // The top adds up to 250 whatever the text is; only the height varies.
    EXPECT_EQ(label->frame(), ui::Rect(35, 40 + 158 + 30 + 2 + 20, w - 70, height));
    // The buttons follow the text: with the capped height of 160 they start at 250 + 160 + 30 =
    // 440.
    const double y = label->frame().maxY() + 30;
    std::vector<std::pair<std::string, ui::Rect>> expected;
    for (const auto& [title, x, width] : c.row)
      expected.emplace_back(title, ui::Rect(x, y, width, 48));
    // The service button sits centred in a second row, 30 under the 48 high buttons, and is
    // expected last in the list.
    if (c.service)
      expected.emplace_back("在线客服", ui::Rect((w - 100) / 2, y + 48 + 30, 100, 30));
    EXPECT_EQ(buttons(state), expected);
    EXPECT_EQ(paymentEvents(), std::vector<std::string>{c.event});
  }
}

// The screen hides the navigation bar and draws its own, so leaving it has to bring the real one
// back for the screen below.
TEST_F(PayResultTest, HeaderBarStandsInForTheHiddenNavigationBar) {
  auto screen = openResult(paid("NONE_VIEW"));
  EXPECT_TRUE(nav->isNavigationBarHidden());
  auto title = ui::testing::firstByText(screen->view(), "支付结果");
  ASSERT_TRUE(title);
  // 20 + 44 = 64, the height of the bar and the y at which the state views begin.
  EXPECT_EQ(title->frame(), ui::Rect(0, 20, screen->view()->frame().width(), 44));
  ASSERT_TRUE(title->superview());
  EXPECT_EQ(title->superview()->frame(), ui::Rect(0, 0, screen->view()->frame().width() + 100, 64));
  ASSERT_TRUE(ui::testing::tapButton(screen->view(), "返回首页"));
  EXPECT_FALSE(nav->isNavigationBarHidden());
}

// Each case starts from three screens, so the depth tells what the tap did: 4 is a push, 2 is one
// step back to the screen before, 1 is back to the root.
TEST_F(PayResultTest, ButtonsOpenTheOrdersThePageTheServiceOrGoBack) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    const char* button;
    const char* event;
    // The stack after the tap: screens below the result screen, then what
    // the tap pushed ("" when it pushed nothing).
    size_t depth;
    std::string pushed;
  };
  const Case cases[] = {
      {"order list", paid("ORDER_VIEW"), "查看详情", "pay_result_paid", 4, "MyOrderWebController"},
      {"web page", paid("WEB_VIEW"), "查看详情", "pay_result_paid", 4, "NotiWebviewController"},
      {"pay again", unpaid(), "重新支付", "pay_result_unpaid", 2, ""},
      {"home from paid", paid("NONE_VIEW"), "返回首页", "pay_result_index", 1, ""},
      {"home from unpaid", unpaid(), "返回首页", "pay_result_index", 1, ""},
      {"service", failed(), "在线客服", "pay_result_question", 4,
       "TCustomerServiceCenterController"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = openResult(c.reply, 1);
    // Drops the event of the first check, so that the tap's own event is the one left.
    svc::Analytics::shared().reset();
    // Searches the visible state view alone, because a title such as the home button's occurs in
    // more than one state.
    ASSERT_TRUE(ui::testing::tapButton(shownState(*screen), c.button));
    EXPECT_EQ(paymentEvents(), std::vector<std::string>{c.event});
    ASSERT_EQ(nav->viewControllers().size(), c.depth);
    if (c.pushed.empty())
      continue;
    auto top = nav->topViewController();
    EXPECT_EQ(top->className(), c.pushed);
    // The casts choose the extra checks by the type of the pushed screen, so the table needs no
    // column for them.
    if (auto orders = std::dynamic_pointer_cast<MyOrderWebController>(top)) {
      EXPECT_TRUE(orders->isPaid);
    }
    if (auto page = std::dynamic_pointer_cast<NotiWebviewController>(top)) {
      // The url is handed over as the server sent it, still relative.
      EXPECT_EQ(page->linkUrl, "pages/notice.html");
      EXPECT_TRUE(page->hidesBottomBarWhenPushed());
    }
    if (auto service = std::dynamic_pointer_cast<TCustomerServiceCenterController>(top)) {
      EXPECT_FALSE(service->para);
    }
  }
}

// One screen goes through three checks, and the HUD history is kept throughout, so the waits count
// up from 1 to 3.
TEST_F(PayResultTest, RefreshAnsweredPaidReplacesTheUndeterminedView) {
  auto screen = openResult(failed());
  ASSERT_EQ(shownState(*screen), screen->unKnowView);
  // A failed check stores no reply, which keeps "unknown" apart from an unpaid answer.
  EXPECT_TRUE(screen->payResultDict.isNil());
  EXPECT_EQ(toasts(), std::vector<std::string>{"系统繁忙"});

  svc::Analytics::shared().reset();
  box->appApi().script(kOrderTail, paid("NONE_VIEW"));
  ASSERT_TRUE(ui::testing::tapButton(screen->unKnowView, "刷新结果"));
  // Two, because the check made while opening is still in the history.
  ASSERT_TRUE(waitForCompletions(2));
  EXPECT_EQ(shownState(*screen), screen->successView);
  // The old view is taken off the screen but the screen keeps its pointer, so it can still be
  // asked for its superview.
  EXPECT_FALSE(screen->unKnowView->superview());
  EXPECT_EQ(screen->payResultDict["type"].string(), "NONE_VIEW");
  // The tap is recorded first and the new state after its answer.
  EXPECT_EQ(paymentEvents(), (std::vector<std::string>{"pay_result_reload", "pay_result_success"}));
  EXPECT_EQ(box->appApi().log().count(kOrderTail), 2u);

  // A state view keeps the reply it was built with.
  box->appApi().script(kOrderTail, paid("NONE_VIEW", "另一段文字"));
  // The paid view exists already, so this check brings a new text without building the view again,
  // and the first text stays.
  screen->checkPayResult();
  ASSERT_TRUE(waitForCompletions(3));
  EXPECT_TRUE(ui::testing::firstByText(screen->successView, kContent));
}
