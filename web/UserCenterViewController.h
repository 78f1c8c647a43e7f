#pragma once
// The personal-centre tab.

#include <cstdint>
#include <string>

#include "app/TBaseViewController.h"
#include "platform/foundation/Value.h"

class UserCenterViewController : public TBaseViewController {
 public:
  static constexpr const char* kTitle = "个人中心";

  void viewDidLoad() override;
};
