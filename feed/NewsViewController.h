#pragma once
// The education-news tab ("教育资讯"): the platform's news page, opened
// again when the tab is tapped while it shows. The loading logo stays until
// the first page has loaded.

#include <string>
#include <vector>

#include "feed/WebTabViewController.h"

class NewsViewController : public WebTabViewController {
 public:
  static constexpr const char* kPagePath = "view/mobile/parent/information/list";

  void viewDidLoad() override;

 protected:
  std::vector<std::string> tabNotifications() const override;
  void reloadPage() override;
};
