#pragma once
// The screen that shows one page of the platform's web site: a placeholder
// logo until the first page has loaded, the page in a PLNWebView (requests
// decorated, the child's "sid" cookie), an error view with a retry button in
// place of a failed load, the page's title, a back button that walks the
// page history before it leaves, and an optional share button (WeChat, QQ,
// Qzone) whose result goes back to the page. After every finished load a
// platform page gets a fresh script bridge (WBExternal) as its "external";
// other pages get none. The page audio player's events ("doSubjectJS") are
// turned into calls of the page's qel.task callbacks.
//
// Screens must be owned by a shared_ptr, as every controller is.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/TBaseViewController.h"
#include "kit/Additions/NotificationAdditions.h"
#include "platform/uikit/WebView.h"
#include "web/external.h"

namespace js {
class Context;
}
namespace ui {
class Button;
class ImageView;
}  // namespace ui
class PLNWebView;
class TErrorView;
class WBExternal;

inline constexpr const char* kPayOrderNotification = "payOrder";

class BaseWebViewController : public TBaseViewController,
                              public ui::WebViewDelegate,
                              public ov::NotificationObserver,
                              public external {
 public:
  static constexpr double kLogoWidth = 120;
  static constexpr double kLogoHeight = 148;
  static constexpr double kLowVolume = 0.3;
  static constexpr const char* kLowVolumeText = "音量过小，请调整音量大小";
  static constexpr double kHintSeconds = 2.0;
  static constexpr double kCommentHeight = 170;
  static constexpr const char* kLoginForBabyShowText = "为了给您匹配专属学习教材，请先登录";

  BaseWebViewController();
  ~BaseWebViewController() override;

  std::shared_ptr<PLNWebView> webView;
  // The undecorated URL of the last page loaded through setOpenUrlStr; the
  // error view's retry loads it again.
  std::string openUrl;
  std::shared_ptr<ui::ImageView> logo_bgView;
  // The current page's script context.
  std::shared_ptr<js::Context> jsContext;
  // A fixed title; without one the page's own title shows.
  std::optional<std::string> atitle;
  // Set before the view loads: the share button comes at once.
  bool isShare = false;
  std::string shareUrl;
  std::string shareTitle;
  std::string shareContent;
  std::shared_ptr<ui::Button> btnRight;
  // The low-volume hint has been shown on this screen.
  bool showVolume = false;
  // The bridge of the current page (none for pages off the platform).
  std::shared_ptr<WBExternal> nativeApis;

  void viewDidLoad() override;

  // Loads a page: absolute http(s) URLs as they are, any other text relative
  // to the web base; nil, "", "(null)" and "<null>" load nothing.
  void setOpenUrlStr(const std::optional<std::string>& text);
  // Takes the web view's current page context and, for a platform page,
  // exports a new bridge into it; removes any error view.
  void steupjsContext(ui::WebView& view);
  virtual std::shared_ptr<TErrorView> creatErrorViewWithType(int32_t type);

  // Reports a share result to the page: qel.task.shareMethodCallBack with
  // the escaped JSON text of {"code", "channel"}.
  void shareMethodCallBackAction(int64_t code, int64_t channel);
  virtual void createRightButton();
  // Shares the share data, or the page's title and URL, through the sheet.
  virtual void shareAction();
  void directShareFinished(int64_t channel, const svc::ShareResponse& response) override;
  void didFinishShare(const svc::ShareResponse& response) override;
  // Maps a sheet's chosen platform to its channel: QQ 3, Qzone 2, WeChat
  // session 0, timeline 1, anything else 0.
  static int64_t channelOfPlatform(const std::string& platform);

  // Stops the page audio; leaves at once when the error view is up, else
  // walks one page back, else lets the screen go.
  bool navigationShouldPopOnBackButton() override;
  virtual void actionBack();

  void handleNotification(const ns::Notification& notification) override;
  void showVolumeHint();
  // Web page screens do not check the network after loading.
  void checkNetWork() override;

  void webViewDidStartLoad(ui::WebView& view) override;
  void webViewDidFinishLoad(ui::WebView& view) override;
  void webViewDidFailLoadWithError(ui::WebView& view, const ns::Error& error) override;

  // --- the page's requests that reach the screen (main thread, except the
  // asked getInitParams and getAppIsLogin, which run on the page's script
  // thread and read only the user model and user defaults). A JSON argument
  // that is not an object, or a missing "type"/"name", does nothing.

  // "type" "openHomework": the homework feed; else the "url" as a notice page
  // (with "shareType", "shareContent", "shareUrl").
  void openSecondWebview(const std::string& json) override;
  // Shares "url", "content", "title" through the sheet; keeps the title.
  void alertDialog(const std::string& json) override;
  // Keeps "url", "content", "title" as the share data; "type"
  // "SHOW_NATIVE_BUTTON" makes the share button, any other shares at once to
  // "channel" (the result goes back to the page).
  void shareMethod(const std::string& json) override;
  // Records "personal"/"online_svr_click" and pushes a customer-service page
  // with the page's text as its parameters.
  void OnlineService(const std::string& parameter) override;
  void disMissView() override;
  // "OPEN_STUDENT_APP_MAIN" / "OPEN_STUDENT_APP_RECORD" open the pupils' app.
  void commonJs(const std::string& json) override;
  // The JSON text of the page's start parameters (no "user_id" without a user).
  std::string getInitParams() override;
  void backToHome() override;
  // "type" "GROUP_ADD": the chat helper joins and opens the group.
  void chatGroupMethod(const std::string& json) override;
  // "name" "book_listen", "add_child" or "go_login" opens that screen.
  void innerJump(const std::string& json) override;
  // Lays the comment box for "newsId" over the bottom of the screen.
  void commentMethod(const std::string& json) override;
  // "news_tab" selects tab 1, "chat_tab" tab 0.
  void jumpMainTab(const std::string& json) override;
  // {"type": "type_login_and_has_child" | "type_login_and_no_child" |
  // "type_no_login"} by the sign-in status.
  std::string getAppIsLogin() override;

  // An event posted by this screen's own page (see WBExternal); main thread.
  // The base does nothing here ("payOrder" has started its payment before);
  // screens that act on page events override it and observe the event names.
  virtual void handlePageEvent(const ns::Notification& /*notification*/) {}

  // --- WeChat payment. The page's "payOrder" starts a payment for its order
  // and makes this screen the one whose payment is under way; WeChat's answer
  // ("ORDER_PAY_NOTIFICATION") goes to that screen alone while it lives, and
  // to every web page screen when none does. "fail" shows the error text,
  // "success" pushes the payment result screen for orderDic.

  // The order of the payment under way, {"orderId", "orderType"} (nil until
  // the page asks for one); replaced by the next request.
  ns::Value orderDic;
  // Pushes a payment result screen for the order.
  void payOrderResult(const ns::Value& order);

  // The call of a page's audio callback for a "doSubjectJS" progress event
  // (empty for any other event): qel.task.playAudioProgress or
  // loadAudioProgress with the escaped URL, the state and the times ("%g").
  static std::string audioCallbackScript(const ns::Value& event);

 protected:
  // Pops this screen from its navigation stack.
  void popScreen();
  // Lays an error view of `type` over `frame` in place of the web view (any
  // earlier one removed); its retry shows the web view again and runs `retry`.
  std::shared_ptr<TErrorView> showErrorView(int32_t type,
                                            const ui::Rect& frame,
                                            std::function<void(BaseWebViewController&)> retry);

 private:
  // Does the screen's work for an event on the main thread.
  void handleOnMain(const ns::Notification& notification);
  void startPayment(const ns::Value& order);
  void handlePayAnswer(const ns::Value& answer);
  void removeErrorViews();
  std::shared_ptr<ui::WebViewDelegate> webViewDelegate();
};
