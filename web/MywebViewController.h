#pragma once
// A web page with the title bar: the personal centre's questions page and
// the messages tab's feedback page. Its share button sits in the navigation
// bar, not over the page.

#include <string>

#include "web/BaseWebViewController.h"

class MywebViewController : public BaseWebViewController {
 public:
  static constexpr double kShareButtonSize = 22;

  // The page, absolute or relative to the web base.
  std::string url;

  void viewDidLoad() override;
  // A 22 x 22 "notify_share" button as the right bar button, sharing as the
  // base does.
  void createRightButton() override;
};
