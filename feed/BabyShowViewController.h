#pragma once
// The child-performance tab ("宝贝表现"): the platform's performance page of
// the current child, opened again when another child is selected or the tab
// is tapped while it shows. After each load the page is fitted to the small
// phones (the top bar's height) and asked to fill in its homework list.

#include <string>
#include <vector>

#include "feed/WebTabViewController.h"

class BabyShowViewController : public WebTabViewController {
 public:
  static constexpr const char* kPagePath = "parentMobile/home/index2.vpage?sid=%ld";
  static constexpr const char* kHeightScript =
      "document.getElementById('doTopGradualBar').style.height='135px';";
  static constexpr const char* kFullIndexHomeWorkScript = "window.fullIndexHomeWork()";

  void viewDidLoad() override;
  // Opens (again) the page of the current child (id 0 without one).
  void requestUrl();
  // The page path of a child.
  static std::string pagePath(int64_t studentId);
  void fullIndexHomeWork();

  void webViewDidFinishLoad(ui::WebView& view) override;
  void webViewDidFailLoadWithError(ui::WebView& view, const ns::Error& error) override;

 protected:
  std::vector<std::string> tabNotifications() const override;
  void reloadPage() override { requestUrl(); }
};
