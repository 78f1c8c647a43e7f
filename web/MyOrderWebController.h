#pragma once
// The orders page: the parent's paid or unpaid order list as a web page.

#include <string>

#include "web/BaseWebViewController.h"

class MyOrderWebController : public BaseWebViewController {
 public:
  static constexpr const char* kTitle = "我的订单";
  static constexpr const char* kListPath = "parentMobile/ucenter/orderlist.vpage";

  // Show the paid orders (the unpaid ones when false).
  bool isPaid = false;

  // The list address under the web base for `paid`.
  static std::string listAddress(bool paid);

  void viewDidLoad() override;
  // Paid orders go back to the root of the stack; unpaid ones as any page.
  void actionBack() override;
};
