/*
 * Shows linkUrl under a floating back button, with the navigation bar hidden from viewWillAppear
 * until viewWillDisappear. Events from the page arrive in handlePageEvent, which stores backNumber
 * or opens pictures. The floating button and the navigation's own back both read backNumber: 0
 * skips the web history, while another value or none leaves the decision to the base. A share
 * request from the page stores newsId, which the share events sent later carry in their analytics.
 */
#include "web/NotiWebviewController.h"

#include "app/Common/TErrorView.h"
#include "app/TVorClick.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "media/OVPhotoBrowser.h"
#include "platform/foundation/JSON.h"
#include "platform/services/ShareKit.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "web/PLNWebView.h"
#include "web/QDPlayer.h"
#include "web/WBExternal.h"

// Pairs with the two observeNotification calls in viewDidLoad.
NotiWebviewController::~NotiWebviewController() {
  unobserveAllNotifications();
}

void NotiWebviewController::viewDidLoad() {
  BaseWebViewController::viewDidLoad();
  observeNotification(kBackNumberNotification);
  observeNotification(kPhotoBrowserNotification);
  setOpenUrlStr(linkUrl);
  // Comes after the base has set up its view, so the button lies above what is already there.
  createBackButton();
  if (auto nav = navigationController())
    if (auto swipe = nav->interactivePopGestureRecognizer())
      swipe->setEnabled(true);
}

void NotiWebviewController::createBackButton() {
  const ui::Screen& screen = ui::Screen::main();
  // On these two modes the button sits 5 points higher, at y 23 instead of 28.
  const bool small = screen.modeIs(640, 1136) || screen.modeIs(640, 960);
  backBtn = std::make_shared<ui::Button>(ui::Button::Type::Custom);
  backBtn->setFrame(ui::Rect(kBackButtonX, small ? kBackButtonSmallY : kBackButtonY,
                             kBackButtonSize, kBackButtonSize));
  backBtn->setImage(ui::Image::named("backButton"), ui::kControlStateNormal);
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  backBtn->addTarget(
      this,
      [weak](ui::Control&) {
        if (auto self = std::static_pointer_cast<NotiWebviewController>(weak.lock()))
          self->backAction();
      },
      ui::kControlEventTouchUpInside);
  view()->addSubview(backBtn);
}

void NotiWebviewController::viewWillAppear(bool animated) {
  BaseWebViewController::viewWillAppear(animated);
  if (auto nav = navigationController())
    nav->setNavigationBarHidden(true, animated);
  const ui::Rect screen = ui::Screen::main().bounds();
  // Applied again at each appearance. On a tablet y is -39 while the size stays that of the
  // screen.
  if (webView)
    webView->setFrame(ui::Rect(0, ui::Screen::main().isPad() ? -kPadLift : 0, screen.width(),
                               screen.height()));
}

void NotiWebviewController::viewWillDisappear(bool animated) {
  BaseWebViewController::viewWillDisappear(animated);
  // The bar belongs to the navigation controller, not to this screen, so it has to be shown again
  // for the screen that follows.
  if (auto nav = navigationController())
    nav->setNavigationBarHidden(false, animated);
}

// ---------------------------------------------------------------- back

void NotiWebviewController::backAction() {
  // An unset backNumber is not 0: it falls through to actionBack, as does a value such as 1.
  if (backNumber && *backNumber == 0) {
    // Leaving at once: the page's audio stops as on every way out.
    QDPlayer::sharePlayer()->stopAll();
    popScreen();
    return;
  }
  actionBack();
}

// Makes the same test as backAction, so both ways back agree. With 0 it calls the
// TBaseViewController version directly, passing over BaseWebViewController and its walk through
// the page history.
bool NotiWebviewController::navigationShouldPopOnBackButton() {
  if (backNumber && *backNumber == 0) {
    QDPlayer::sharePlayer()->stopAll();
    return TBaseViewController::navigationShouldPopOnBackButton();
  }
  return BaseWebViewController::navigationShouldPopOnBackButton();
}

// ---------------------------------------------------------------- loading

void NotiWebviewController::webViewDidFailLoadWithError(ui::WebView& view,
                                                        const ns::Error& error) {
  BaseWebViewController::webViewDidFailLoadWithError(view, error);
  // Cancelled loads count too.
  TVorClick::event(kLoadFailedModule, kLoadFailedLabel);
}

std::shared_ptr<TErrorView> NotiWebviewController::creatErrorViewWithType(int32_t type) {
  const ui::Rect screen = ui::Screen::main().bounds();
  // The retry reads linkUrl when it runs, not when the error view is made. Its cast relies on the
  // handler being given this same screen.
  return showErrorView(type,
                       ui::Rect(0, kNavViewHeight, screen.width(), screen.height() - kNavViewHeight),
                       [](BaseWebViewController& self) {
                         self.setOpenUrlStr(static_cast<NotiWebviewController&>(self).linkUrl);
                       });
}

// ---------------------------------------------------------------- page events

void NotiWebviewController::handlePageEvent(const ns::Notification& notification) {
  const ns::Value& payload = notification.object;
  if (ov::isKindOf(notification, kBackNumberNotification)) {
    const ns::Value& number = payload["backNumber"];
    // A missing or null number resets the field, so a page can withdraw an earlier 0 and get the
    // usual back behaviour again.
    backNumber = number.isNilOrNull() ? std::nullopt : std::optional(number.longLongValue());
  } else if (ov::isKindOf(notification, kPhotoBrowserNotification)) {
    showPhotoBrowser(payload["strParams"].stringValue());
  }
}

void NotiWebviewController::showPhotoBrowser(const std::string& json) {
  auto nav = navigationController();
  auto browser = OVPhotoBrowser::forPageRequest(json);
  // Needs both a navigation controller to present from and a request that produced a browser;
  // otherwise the event is dropped.
  if (nav && browser)
    OVPhotoBrowser::present(*nav, browser);
}

// ---------------------------------------------------------------- sharing

void NotiWebviewController::shareMethod(const std::string& json) {
  BaseWebViewController::shareMethod(json);
  auto parsed = ns::JSON::parse(json);
  // Each share request replaces the item of the one before. Text that does not parse clears it, so
  // later shares are not counted for an old item.
  newsId = parsed.ok() ? parsed.value()["newsId"] : ns::Value();
  // An explicit JSON null is turned into nil, so that shareAnalytics treats it like a missing
  // newsId.
  if (newsId.isNull())
    newsId = ns::Value();
}

ns::Value NotiWebviewController::shareAnalytics(const ns::Value& code) const {
  // The inner list ends at its first nil value, so the order of the pairs matters. With newsId nil
  // and the code "qq" the result is {"etc": {}}: the code is dropped as well.
  return ns::Value::dict({{"etc", ns::Value::dictUntilNil({{"s0", newsId}, {"s1", code}})}});
}

void NotiWebviewController::shareAction() {
  BaseWebViewController::shareAction();
  // No platform is chosen yet, so no code is passed and the event carries "s0" at most.
  TVorClick::event(kShareModule, kShareLabel, shareAnalytics());
}

std::string NotiWebviewController::analyticsCodeOfPlatform(const std::string& platform) {
  if (platform == svc::kSharePlatformQQ)
    return "qq";
  if (platform == svc::kSharePlatformQzone)
    return "qzone";
  if (platform == svc::kSharePlatformWeChatSession)
    return "weixin";
  if (platform == svc::kSharePlatformWeChatTimeline)
    return "weixinfeed";
  return "";
}

void NotiWebviewController::didSelectSharePlatform(const std::string& platform,
                                                   svc::ShareData& data) {
  BaseWebViewController::didSelectSharePlatform(platform, data);
  TVorClick::event(kShareModule, kSharePlatformLabel,
                   shareAnalytics(ns::Value(analyticsCodeOfPlatform(platform))));
}
