/*
 * Shows a web page for the current child and adjusts it by script after loading. requestUrl()
 * reads the child's id anew at each call, so a reload through reloadPage() follows a change of
 * child.
 */
#include "feed/BabyShowViewController.h"

#include <cstdio>

#include "account/ChildrenModel.h"
#include "app/LocalGlobalUtils.h"
#include "app/SuperTabBarController.h"
#include "app/TVorClick.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Screen.h"
#include "web/PLNWebView.h"

void BabyShowViewController::viewDidLoad() {
  WebTabViewController::viewDidLoad();
  setTitle("");
  // The logo view may be absent, hence the test.
  if (logo_bgView)
    logo_bgView->setHidden(true);
  TVorClick::event("index", "index_show");
  requestUrl();
}

std::vector<std::string> BabyShowViewController::tabNotifications() const {
  return {kSelectedChildNoti, kRefreshIndexNotification};
}

// Id 42 gives "parentMobile/home/index2.vpage?sid=42". The fixed part takes 35 characters and a
// 64-bit id at most 20, so 96 bytes hold any path.
std::string BabyShowViewController::pagePath(int64_t studentId) {
  char path[96];
  std::snprintf(path, sizeof path, kPagePath, static_cast<long>(studentId));
  return path;
}

void BabyShowViewController::requestUrl() {
  setOpenUrlStr(pagePath(LocalGlobalUtils::getCurrentChildrenId()));
}

void BabyShowViewController::fullIndexHomeWork() {
  if (webView)
    webView->stringByEvaluatingJavaScriptFromString(kFullIndexHomeWorkScript);
}

// The scripts need the loaded page's elements and functions, so they run here and not in
// requestUrl().
void BabyShowViewController::webViewDidFinishLoad(ui::WebView& view) {
  WebTabViewController::webViewDidFinishLoad(view);
  const auto& screen = ui::Screen::main();
  if (screen.modeIs(640, 960) || screen.modeIs(640, 1136))
    view.stringByEvaluatingJavaScriptFromString(kHeightScript);
  fullIndexHomeWork();
}

void BabyShowViewController::webViewDidFailLoadWithError(ui::WebView& view,
                                                         const ns::Error& error) {
  WebTabViewController::webViewDidFailLoadWithError(view, error);
  TVorClick::event("index", "web_index_wrong");
}
