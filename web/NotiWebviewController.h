#pragma once
// A web page screen: opens linkUrl (absolute, or relative to the platform's web base) when it loads; isShare puts a share button in the bar.

#include <cstdint>
#include <string>

#include "app/TBaseViewController.h"
#include "platform/foundation/Value.h"

class NotiWebviewController : public TBaseViewController {
 public:
  static constexpr const char* kTitle = "";
  std::string linkUrl;
  bool isShare = false;
  std::string shareContent;
  std::string shareUrl;
  void viewDidLoad() override;
};
