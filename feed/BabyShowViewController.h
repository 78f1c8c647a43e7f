#pragma once
// The child-performance tab.

#include <cstdint>
#include <string>

#include "app/TBaseViewController.h"
#include "platform/foundation/Value.h"

class BabyShowViewController : public TBaseViewController {
 public:
  static constexpr const char* kTitle = "宝贝表现";

  void viewDidLoad() override;
};
