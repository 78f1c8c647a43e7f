#pragma once
// The education-news tab.

#include <cstdint>
#include <string>

#include "app/TBaseViewController.h"
#include "platform/foundation/Value.h"

class NewsViewController : public TBaseViewController {
 public:
  static constexpr const char* kTitle = "教育资讯";

  void viewDidLoad() override;
};
