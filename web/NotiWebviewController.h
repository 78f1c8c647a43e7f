#pragma once
// The notice page: the web page screen of the pages the app opens from links
// (pushes, the splash advert, cards and page links). It loads linkUrl
// (absolute, or relative to the platform's web base) when its view loads and
// shows the page over the whole screen, the navigation bar hidden while it is
// shown, with a floating back button of its own. Its page may make that
// button leave at once from any page of its history (goHome 0), open a set of
// pictures in the photo browser, and name the news item its shares count
// for. Only events of this screen's own page reach it.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "web/BaseWebViewController.h"

class NotiWebviewController : public BaseWebViewController {
 public:
  static constexpr double kBackButtonSize = 25;
  static constexpr double kBackButtonX = 7;
  static constexpr double kBackButtonY = 28;
  // On the small phones (modes 640 x 1136 and 640 x 960).
  static constexpr double kBackButtonSmallY = 23;
  // A tablet draws the page this much higher.
  static constexpr double kPadLift = 39;
  // Analytics of the page.
  static constexpr const char* kLoadFailedModule = "index";
  static constexpr const char* kLoadFailedLabel = "web_branch_wrong";
  static constexpr const char* kShareModule = "m_bir5xfA9";
  static constexpr const char* kShareLabel = "o_qMFxS6hh";
  static constexpr const char* kSharePlatformLabel = "o_bkcs21ky";

  std::string linkUrl;
  // Set by the page (goHome); 0 makes the back button leave at once. Kept
  // until the page sends another value; a value without the number unsets it.
  std::optional<int64_t> backNumber;
  // The news item the page's shares count for (nil until the page names one).
  ns::Value newsId;
  std::shared_ptr<ui::Button> backBtn;

  ~NotiWebviewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void createBackButton();
  // The floating back button: leaves at once after goHome 0, else walks one
  // page back (or leaves) as the base does.
  void backAction();
  // The navigation's own back (its bar is hidden; the swipe and the runner's
  // back come here) decides as the floating button does.
  bool navigationShouldPopOnBackButton() override;

  void webViewDidFailLoadWithError(ui::WebView& view, const ns::Error& error) override;
  // The base error view below the 64-point top bar; its retry loads linkUrl.
  std::shared_ptr<TErrorView> creatErrorViewWithType(int32_t type) override;

  // "backNumber" sets backNumber; "photoBrowser" opens the pictures.
  void handlePageEvent(const ns::Notification& notification) override;
  // Opens the photo browser for the page's {"index", "pictures"}; nothing
  // for a request without pictures.
  void showPhotoBrowser(const std::string& json) override;
  // The base answer, then keeps the request's "newsId".
  void shareMethod(const std::string& json) override;
  void shareAction() override;
  void didSelectSharePlatform(const std::string& platform, svc::ShareData& data) override;

  // The analytics code of a share platform: "qq", "qzone", "weixin",
  // "weixinfeed", "" for any other.
  static std::string analyticsCodeOfPlatform(const std::string& platform);

 private:
  // {"etc": {"s0": newsId, "s1": code}}; the etc object is empty without
  // newsId, and has no "s1" without a code.
  ns::Value shareAnalytics(const ns::Value& code = ns::Value()) const;
};
