#pragma once
// The orders page; it opens the order list itself.

#include <cstdint>
#include <string>

#include "app/TBaseViewController.h"
#include "platform/foundation/Value.h"

class MyOrderWebController : public TBaseViewController {
 public:
  static constexpr const char* kTitle = "我的订单";

  void viewDidLoad() override;
};
