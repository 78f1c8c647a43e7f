/*
 * Opens the order list screen once per paid flag and checks the address it requests, the heading
 * the served page renders, and where its back action lands in the navigation stack.
 */
#include <gtest/gtest.h>

#include "platform/dispatch/RunLoop.h"
#include "tests/web/WebScreenFixture.h"
#include "web/MyOrderWebController.h"

class OrderPageTest : public WebScreenTest {};

TEST_F(OrderPageTest, LoadsThePaidOrUnpaidListAndPaidGoesBackToTheRoot) {
  for (bool paid : {false, true}) {
    SCOPED_TRACE(paid);
    auto root = std::make_shared<ui::ViewController>();
    nav = showInNavigation(root);
    // This filler screen is what tells the two outcomes apart: from three screens, popping to the
    // root leaves 1 and a single step back leaves 2.
    nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    auto orders = std::make_shared<MyOrderWebController>();
    orders->isPaid = paid;
    nav->pushViewController(orders, false);
    orders->view();
    std::string query = paid ? "?isPaid=1&pageIndex=1&pageSize=5" : "?isPaid=0&pageIndex=1&pageSize=5";
    EXPECT_EQ(orders->openUrl, box->web().baseUrl() + "parentMobile/ucenter/orderlist.vpage" + query);
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return !orders->webView->isLoading(); }));
    EXPECT_EQ(orders->webView->stringByEvaluatingJavaScriptFromString(
                  "document.getElementById('kind').textContent"),
              paid ? "已支付订单" : "待支付订单");

    orders->actionBack();
    // Paid: straight to the root; unpaid: one step back.
    EXPECT_EQ(nav->viewControllers().size(), paid ? 1u : 2u);
  }
}
