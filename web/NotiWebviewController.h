#pragma once
// The notice page: the web page screen of the pages the app opens from links
// (pushes, the splash advert, cards and page links). It loads linkUrl
// (absolute, or relative to the platform's web base) when its view loads.

#include <string>

#include "web/BaseWebViewController.h"

class NotiWebviewController : public BaseWebViewController {
 public:
  std::string linkUrl;

  void viewDidLoad() override;
};
