#include <gtest/gtest.h>

#include "platform/script/Context.h"
#include "platform/uikit/NavigationController.h"
#include "tests/web/PaymentFixture.h"
#include "web/PayResultViewController.h"

namespace {

using sandbox::ScriptedReply;

// The sandbox's payment requests of its two prepay replies.
svc::PayReq plainRequest() {
  // The fields stand in the order partner id, prepay id, nonce, time stamp, package, sign, app id;
  // the last stays empty because the prepay reply does not fill it.
  return {"1900000109",
          "wx1412000000000000000000001",
          "ov5K8264ILTKCH16",
          1765674000u,
          "Sign=WXPay",
          "9A0A8659F005D6984697E2CA0A9CF3B7",
          ""};
}
// Differs from the plain request in prepay id, nonce and sign, so comparing whole requests also
// shows which of the two prepay replies was used.
svc::PayReq productRequest() {
  return {"1900000109",
          "wx1412000000000000000000002",
          "ovQ1PXH6N3K27WJD",
          1765674000u,
          "Sign=WXPay",
          "3E0C6A1B9D84F2A7C5B0E9D1F6A2C4B8",
          ""};
}

}  // namespace

class PayOrderTest : public PaymentTest {
 protected:
  // A demo page (with the bridge) in a web page screen pushed on `nav`, or on
  // a new stack over a plain root.
  std::shared_ptr<CountingWebScreen> openDemo() {
    // A second call reuses the stack, so two demo screens end up on top of each other over one
    // root, which the two-screen test relies on.
    if (!nav)
      nav = showInNavigation(std::make_shared<ui::ViewController>());
    auto screen = std::make_shared<CountingWebScreen>();
    nav->pushViewController(screen, false);
    screen->view();
    screen->setOpenUrlStr(platformPage("pages/demo.html"));
    // EXPECT instead of ASSERT, because a fatal assertion can stand only in a function that
    // returns void.
    EXPECT_TRUE(waitForLoads(*screen, 1));
    EXPECT_TRUE(screen->nativeApis);
    return screen;
  }
  // The page asks for a payment (on the main thread, as a tap would).
  static void pay(BaseWebViewController& screen, const std::string& args) {
    // The arguments are pasted in as script source, so callers bring their own quotes: "'o3', 2"
    // becomes external.payOrder('o3', 2) and passes a text and a number.
    screen.jsContext->evaluate("external.payOrder(" + args + ")");
  }
  // Gives null when the top screen is of another type, so callers assert the result before they
  // read from it.
  std::shared_ptr<PayResultViewController> resultOnTop() const {
    return std::dynamic_pointer_cast<PayResultViewController>(nav->topViewController());
  }
};

// The order type picks the path: left out or empty it goes to kPrepay without a type field, while
// 2 goes to kProductPrepay with orderProductType "2".
TEST_F(PayOrderTest, PrepayGoesToThePathOfTheOrderTypeAndWeChatGetsTheSignedRequest) {
  struct Case {
    const char* args;
    const char* path;
    std::optional<std::string> en0;
    std::map<std::string, std::string> fields;
    svc::PayReq request;
  };
  const Case cases[] = {
      {"'o1'", kPrepay, std::nullopt, {{"oid", "o1"}, {"ip", "8.8.8.8"}}, plainRequest()},
      {"'o2', ''",
       kPrepay,
       "192.168.1.23",
       {{"oid", "o2"}, {"ip", "192.168.1.23"}},
       plainRequest()},
      {"'o3', 2",
       kProductPrepay,
       std::nullopt,
       {{"oid", "o3"}, {"ip", "8.8.8.8"}, {"orderProductType", "2"}},
       productRequest()},
  };
  auto screen = openDemo();
  // Counts on across the cases, because this loop leaves the HUD history alone: the third case
  // waits until the loading HUD has closed three times.
  size_t done = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    box->appApi().log().clear();
    // The check at the end of the case expects exactly one sent request, so those of the case
    // before must go. The app is registered again after the reset, in the order SetUp uses.
    svc::WeChatApi::shared().reset();
    svc::WeChatApi::shared().registerApp(StartupSettings::kWeChatAppId, "Pellucina");
    ov::device::overrideInterfaceAddress("en0", c.en0);
    pay(*screen, c.args);
    ASSERT_TRUE(waitForCompletions(++done));
    const auto requests = box->appApi().log().all();
    // Must stop the test here on a mismatch, since the next lines read requests[0].
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, c.path);
    EXPECT_EQ(requests[0].method, "POST");
    // Compares the whole map, so a field too many fails as well, such as an orderProductType on a
    // plain order.
    EXPECT_EQ(ownFields(requests[0]), c.fields);
    // The text time stamp of the plain reply and the number of the product one.
    EXPECT_EQ(svc::WeChatApi::shared().sentRequests(), std::vector<svc::PayReq>{c.request});
  }
  // The history was not cleared in the loop, so this covers the three cases together.
  EXPECT_TRUE(toasts().empty());
  // The screen remembers the order of the latest call; the number 2 from the script reads as the
  // text "2".
  EXPECT_EQ(screen->orderDic["orderId"].string(), "o3");
  EXPECT_EQ(screen->orderDic["orderType"].string(), "2");
}

// Calls the conversion directly, with no page or request. The time stamp may be text, integer or
// double, and a missing one becomes 0 instead of failing.
TEST_F(PayOrderTest, PaymentRequestTakesTheSixFieldsOfTheSignMap) {
  struct Case {
    const char* name;
    ns::Value timestamp;
    uint32_t expected;
  };
  const Case cases[] = {
      {"text of digits", "1765674000", 1765674000u},
      {"integer", int64_t{1765674000}, 1765674000u},
      {"double", 1765674000.0, 1765674000u},
      {"missing", ns::Value(), 0u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The partner id is given as a number on purpose, to show that it comes out as the text
    // "1900000109".
    ns::Value map = ns::Value::dict({{"partnerid", int64_t{1900000109}},
                                     {"prepayid", "wx1"},
                                     {"noncestr", "n"},
                                     {"package", "Sign=WXPay"},
                                     {"sign", "S"}});
    // A nil time stamp is left out of the map, so the last case tests an absent key and not a
    // stored nil.
    if (!c.timestamp.isNil())
      map.set("timestamp", c.timestamp);
    const svc::PayReq req = PayOrder::payRequestFrom(map);
    // A number given for a text field reads as its text; the app id stays empty.
    EXPECT_EQ(req, (svc::PayReq{"1900000109", "wx1", "n", c.expected, "Sign=WXPay", "S", ""}));
  }
}

// Tells two kinds of failure apart. A refusal inside a successful envelope shows its reason, or
// nothing when that is missing, null or the text "(null)"; an envelope error without a usable
// message falls back to a fixed text. A server error has a fixed text of its own.
TEST_F(PayOrderTest, AFailedOrRefusedPrepayShowsItsTextOrNothingAndNeverOpensWeChat) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    // An empty list means that the failure passes without a toast.
    std::vector<std::string> toasts;
  };
  const Case cases[] = {
      {"refused with a reason",
       ScriptedReply::json(
           R"j({"result":"success","result_code":"FAIL","err_code_des":"订单已关闭"})j"),
       {"订单已关闭"}},
      {"refused, reason null",
       ScriptedReply::json(R"j({"result":"success","result_code":"FAIL","err_code_des":null})j"),
       {}},
      {"refused, reason (null)",
       ScriptedReply::json(
           R"j({"result":"success","result_code":"FAIL","err_code_des":"(null)"})j"),
       {}},
      {"no result code", ScriptedReply::json(R"j({"result":"success"})j"), {}},
      {"envelope error",
       ScriptedReply::json(R"j({"result":"400","message":"订单不存在"})j"),
       {"订单不存在"}},
      {"envelope error without a legal text",
       ScriptedReply::json(R"j({"result":"400","message":"(null)"})j"),
       {"获取预付款信息失败"}},
      {"server error", ScriptedReply::json("{}", 500), {"请求失败请稍后重试."}},
  };
  auto screen = openDemo();
  size_t done = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::testing::clearHudHistory();
    // Clearing the HUD history above also drops the closings counted so far, so the count restarts
    // and each case waits for one.
    done = 0;
    box->appApi().script(kPrepay, c.reply);
    pay(*screen, "'o1'");
    ASSERT_TRUE(waitForCompletions(++done));
    EXPECT_EQ(toasts(), c.toasts);
    EXPECT_TRUE(toastsAfterLoadingClosed());
  }
  EXPECT_TRUE(svc::WeChatApi::shared().log().calls("isAppInstalled").empty());
  EXPECT_TRUE(svc::WeChatApi::shared().sentRequests().empty());
}

// What is not sent is the payment request to WeChat. The API call still runs, which is why each
// case waits for a completion before it looks at the toast.
TEST_F(PayOrderTest, WithoutWeChatOrWithAnOldOneNothingIsSent) {
  struct Case {
    bool installed;
    bool supported;
    const char* toast;
  };
  // The row with both flags false shows the order of the checks: a missing app is reported before
  // an unsupported version.
  const Case cases[] = {
      {false, true, "您没有安装微信，请先安装微信客户端！"},
      {false, false, "您没有安装微信，请先安装微信客户端！"},
      {true, false, "您的微信版本太低不支持OpenApi，请先升级微信客户端！"},
  };
  auto screen = openDemo();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toast);
    ui::testing::clearHudHistory();
    // Both flags are set in each case, so no value is left over from the row before.
    svc::WeChatApi::shared().setAppInstalled(c.installed);
    svc::WeChatApi::shared().setApiSupported(c.supported);
    pay(*screen, "'o1'");
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(toasts(), std::vector<std::string>{c.toast});
    EXPECT_TRUE(toastsAfterLoadingClosed());
  }
  // Checked after the loop, because the sent requests are not reset between the cases.
  EXPECT_TRUE(svc::WeChatApi::shared().sentRequests().empty());
}

// Only a true isPay counts as paid; false, missing and null count as unpaid. An envelope error is
// neither: it gives kCheckFailed and a nil reply, so a caller can tell "not paid" from "not
// known".
TEST_F(PayOrderTest, OrderTailStatusFollowsIsPayAndAFailedCheckGivesNil) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    int64_t status;
    std::vector<std::string> toasts;
  };
  const Case cases[] = {
      {"paid", ScriptedReply::json(R"j({"result":"success","isPay":true})j"), PayOrder::kPaid, {}},
      {"not paid",
       ScriptedReply::json(R"j({"result":"success","isPay":false})j"),
       PayOrder::kUnpaid,
       {}},
      {"missing", ScriptedReply::json(R"j({"result":"success"})j"), PayOrder::kUnpaid, {}},
      {"null",
       ScriptedReply::json(R"j({"result":"success","isPay":null})j"),
       PayOrder::kUnpaid,
       {}},
      {"envelope error",
       ScriptedReply::json(R"j({"result":"400","message":"订单不存在"})j"),
       PayOrder::kCheckFailed,
       {"订单不存在"}},
      {"no legal text",
       ScriptedReply::json(R"j({"result":"400","message":"(null)"})j"),
       PayOrder::kCheckFailed,
       {"检测订单支付结果失败"}},
  };
  // No web page is needed, as the check is called on a PayOrder directly.
  nav = showInNavigation(std::make_shared<ui::ViewController>());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::testing::clearHudHistory();
    box->appApi().log().clear();
    box->appApi().script(kProductOrderTail, c.reply);
    // Collects the callbacks instead of keeping the latest, so a callback that came twice would
    // show in the size.
    std::vector<std::pair<ns::Value, int64_t>> calls;
    // The test keeps no reference to this object after the statement, so the answer has to arrive
    // without the caller holding on to it. The type "VIP" sends the check to the product path.
    std::make_shared<PayOrder>()->checkPayResult(
        ns::Value::dict({{"orderId", "o9"}, {"orderType", "VIP"}}),
        [&](const ns::Value& reply, int64_t status) { calls.emplace_back(reply, status); });
    ASSERT_TRUE(waitForCompletions(1));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second, c.status);
    // The reply is nil exactly when the check failed; an unpaid order still hands its reply over.
    EXPECT_EQ(calls[0].first.isNil(), c.status == PayOrder::kCheckFailed);
    EXPECT_EQ(toasts(), c.toasts);
    EXPECT_TRUE(toastsAfterLoadingClosed());
    auto request = box->appApi().log().last(kProductOrderTail);
    ASSERT_TRUE(request);
    // No "ip" on the check.
    EXPECT_EQ(ownFields(*request),
              (std::map<std::string, std::string>{{"oid", "o9"}, {"orderProductType", "VIP"}}));
  }
}

// Sends several answers to one payment: cancel and failures leave the stack as it is, and a later
// success still finds the page's order.
TEST_F(PayOrderTest, WeChatsAnswerCancelsFailsOrOpensTheResultScreen) {
  auto screen = openDemo();
  // The text "undefined", which scripts produce for a missing value, counts as no order type: the
  // check at the end goes to kOrderTail with the order id alone.
  pay(*screen, "'o1', 'undefined'");
  ASSERT_TRUE(waitForCompletions(1));
  ASSERT_EQ(svc::WeChatApi::shared().sentRequests().size(), 1u);
  // Drops the prepay's loading HUD as well, so the wait for the result screen's check further down
  // starts from zero and asks for one.
  ui::testing::clearHudHistory();
  svc::Analytics::shared().reset();

  // Cancelled: nothing changes.
  answer(svc::kWXErrCodeUserCancel);
  // Runs the work queued on the main queue first; without it, "nothing changed" could just mean
  // "not yet".
  dispatch::RunLoop::main().drain();
  // The two screens are the plain root and the demo page.
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_TRUE(toasts().empty());
  // A failure shows WeChat's text when it has a legal one; no result screen.
  answer(svc::kWXErrCodeCommon, std::string("余额不足"));
  answer(svc::kWXErrCodeCommon);
  answer(-3, std::string("(null)"));
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  // Three failures came in, but the second had no text and the third had "(null)", so one toast
  // remains. Analytics below still counts the three errors.
  EXPECT_EQ(toasts(), std::vector<std::string>{"余额不足"});
  EXPECT_EQ(paymentEvents(), (std::vector<std::string>{"pay_wechat_cancel", "pay_wechat_error",
                                                       "pay_wechat_error", "pay_wechat_error"}));

  // Success: the result screen for the page's order, which checks it at once.
  answer(svc::kWXSuccess);
  auto result = resultOnTop();
  ASSERT_TRUE(result);
  EXPECT_EQ(nav->viewControllers().size(), 3u);
  // The order is handed on as the page gave it, with "undefined" still in place; it is left out
  // when the request is built.
  EXPECT_EQ(result->orderDic, ns::Value::dict({{"orderId", "o1"}, {"orderType", "undefined"}}));
  result->view();
  ASSERT_TRUE(waitForCompletions(1));
  auto check = box->appApi().log().last(kOrderTail);
  ASSERT_TRUE(check);
  EXPECT_EQ(ownFields(*check), (std::map<std::string, std::string>{{"oid", "o1"}}));
}

// Both screens carry the bridge and both are alive when WeChat answers, so this guards against the
// lower one paying, pushing or showing a toast too.
TEST_F(PayOrderTest, TwoWebScreensGiveOnePaymentAndOneResultScreen) {
  auto below = openDemo();
  auto above = openDemo();
  pay(*above, "'o7'");
  ASSERT_TRUE(waitForCompletions(1));
  EXPECT_EQ(box->appApi().log().count(kPrepay), 1u);
  EXPECT_EQ(svc::WeChatApi::shared().sentRequests().size(), 1u);
  // The lower screen took no order, which shows that the call stayed with the page that made it.
  EXPECT_TRUE(below->orderDic.isNil());

  answer(svc::kWXSuccess);
  // Root, lower page, paying page and one result screen; a second result screen would make five.
  ASSERT_EQ(nav->viewControllers().size(), 4u);
  auto result = resultOnTop();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->orderDic["orderId"].string(), "o7");
  // The result screen checks the order at once.
  ASSERT_TRUE(waitForCompletions(2));
  EXPECT_EQ(box->appApi().log().count(kOrderTail), 1u);
  // The paying page stays in the stack under the result screen and is not replaced by it.
  EXPECT_EQ(nav->viewControllers()[2], above);
  // A failure is shown once, by the paying screen.
  ui::testing::clearHudHistory();
  // The result screen is on top by now, yet the paying page below it still handles the answer.
  answer(svc::kWXErrCodeCommon, std::string("支付失败"));
  EXPECT_EQ(toasts(), std::vector<std::string>{"支付失败"});
}

TEST_F(PayOrderTest, AnAnswerWithoutAPaymentOpensTheResultScreenWithAnEmptyOrder) {
  // The returned pointer can be dropped, because the navigation stack keeps the screen alive.
  openDemo();
  answer(svc::kWXSuccess);
  auto result = resultOnTop();
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->orderDic.isNil());
  result->view();
  ASSERT_TRUE(waitForCompletions(1));
  auto check = box->appApi().log().last(kOrderTail);
  ASSERT_TRUE(check);
  // The order id is sent as an empty text and not left out, and without a type the check takes the
  // plain path.
  EXPECT_EQ(ownFields(*check), (std::map<std::string, std::string>{{"oid", ""}}));
}
