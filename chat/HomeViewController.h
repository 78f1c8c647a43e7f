#pragma once
// The messages tab: class groups and conversations of the signed-in parent.

#include <cstdint>
#include <string>

#include "app/TBaseViewController.h"
#include "platform/foundation/Value.h"

class HomeViewController : public TBaseViewController {
 public:
  static constexpr const char* kTitle = "消息";

  void viewDidLoad() override;
};
