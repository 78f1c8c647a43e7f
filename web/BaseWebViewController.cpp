/*
 * Drives one web page screen from address to script bridge and back. setOpenUrlStr turns text into
 * a URL and loads it; each finished load rebuilds the script context and the bridge, through which
 * the page calls the request methods further down. Results travel the other way as scripts
 * evaluated in the page, for shares and for audio progress. Notifications are moved to the main
 * thread and then sorted into page events, payment answers and audio events. The web view's hidden
 * flag doubles as the sign that an error view is up, and both back methods rely on it.
 */
#include "web/BaseWebViewController.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "account/AddChildViewController.h"
#include "app/AppDelegate.h"
#include "app/Common/TErrorView.h"
#include "app/GlobalUtils.h"
#include "app/LocalGlobalUtils.h"
#include "app/StartupSettings.h"
#include "app/SuperTabBarController.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "chat/ChatHelper.h"
#include "feed/CommentView.h"
#include "feed/HomeworkDynamicViewController.h"
#include "kit/Additions/DeviceAdditions.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "kit/Additions/StringAdditions.h"
#include "kit/OVCheckNetWork.h"
#include "listening/BookListenViewController.h"
#include "platform/av/AudioSession.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/HttpResponse.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/objc/Foundation.h"
#include "platform/script/Context.h"
#include "platform/services/ShareKit.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScrollView.h"
#include "web/PLNWebView.h"
#include "web/PayOrder.h"
#include "web/PayResultViewController.h"
#include "web/QDPlayer.h"
#include "web/TCustomerServiceCenterController.h"
#include "web/WBExternal.h"

namespace {

// What printf's %g writes (to_chars with precision 6 is the same), without
// printf's cost: this runs on every audio progress tick.
std::string formatG(double v) {
  // Six significant digits: 12.3456789 becomes "12.3457" and 60 becomes "60". Even a long negative
  // exponent form fits easily in the 64 bytes.
  char buf[64];
  return std::string(buf,
                     std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6).ptr);
}

// Accepts a time sent either as a number or as text: "12.5" gives 12.5, and text that does not
// start with a number gives 0.
double doubleOf(const ns::Value& v) {
  return v.isString() ? std::strtod(v.string().c_str(), nullptr) : v.doubleValue();
}

// Callers take false as "no usable text" and then load nothing, show nothing or fall back to
// another value.
bool legal(const std::string& text) {
  return GlobalUtils::isLegalString(ns::Value(text));
}

}  // namespace

BaseWebViewController::BaseWebViewController() = default;

// Ends the registrations made in viewDidLoad, so that no notification reaches a destroyed screen.
BaseWebViewController::~BaseWebViewController() {
  unobserveAllNotifications();
}

// The result shares ownership with the controller but points at its WebViewDelegate base. Going
// through weak_from_this() gives nullptr when no shared_ptr owns the screen, where
// shared_from_this() would throw.
std::shared_ptr<ui::WebViewDelegate> BaseWebViewController::webViewDelegate() {
  auto self = weak_from_this().lock();
  if (!self)
    return nullptr;
  return std::shared_ptr<ui::WebViewDelegate>(self, static_cast<ui::WebViewDelegate*>(this));
}

void BaseWebViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  observeNotification(kDoSubjectJSNotification);
  observeNotification(kPayOrderNotification);
  observeNotification(kOrderPayNotification);

  const ui::Rect screen = ui::Screen::main().bounds();
  // Centred in the width, and in the height left after the navigation area's height is taken off:
  // at a width of 375 the logo starts at x = 127.5.
  logo_bgView = std::make_shared<ui::ImageView>(
      ui::Rect((screen.width() - kLogoWidth) / 2,
               (screen.height() - kLogoHeight - kNavViewHeight) / 2, kLogoWidth, kLogoHeight));
  logo_bgView->setImage(ui::Image::named("logo_bg.png"));
  view()->addSubview(logo_bgView);

  webView = std::make_shared<PLNWebView>(
      ui::Rect(0, kNavViewHeight, screen.width(), screen.height() - kNavViewHeight));
  webView->setDelegate(webViewDelegate());
  // The web view lies over the logo, so it has to stay see-through until the first page is in.
  // webViewDidFinishLoad then gives it a white background.
  webView->setOpaque(false);
  webView->setClipsToBounds(true);
  webView->setUserInteractionEnabled(true);
  auto& scroll = webView->scrollView();
  scroll.scrollEnabled = true;
  scroll.setContentInset(ui::EdgeInsets{0, 0, 0, 0});
  scroll.showsVerticalScrollIndicator = false;
  scroll.bounces = false;
  webView->scalesPageToFit = true;
  webView->setBackgroundColor(ui::Color::clearColor());
  view()->addSubview(webView);

  // Runs after addSubview because the error view clean-up inside it looks through the web view's
  // superview. The context taken here is replaced after each finished load.
  steupjsContext(*webView);
  if (isShare)
    createRightButton();
}

void BaseWebViewController::checkNetWork() {}

// ---------------------------------------------------------------- loading

void BaseWebViewController::setOpenUrlStr(const std::optional<std::string>& text) {
  if (!text || !legal(*text))
    return;
  std::string address = *text;
  // The prefix test is case-sensitive, and the web base is joined on without adding a slash. Text
  // such as "a/b" therefore becomes the base followed directly by "a/b".
  if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0)
    address = StartupSettings::webBase() + address;
  // Escaping is only tried on an address that does not parse as it stands, so the escapes in a
  // valid address are not escaped a second time. If the escaped form fails too, openUrl keeps its
  // former value.
  if (!objc::URL::URLWithString(address)) {
    address = ns::percentEscapeLegacy(address, "");
    if (!objc::URL::URLWithString(address))
      return;
  }
  // The address is kept even when there is no web view yet, but a load starts here only once
  // viewDidLoad has created one.
  openUrl = address;
  if (webView)
    webView->loadRequest(ns::HttpRequest("GET", openUrl));
}

void BaseWebViewController::steupjsContext(ui::WebView& view) {
  jsContext = view.contextForKeyPath(ui::kJavaScriptContextKeyPath);
  // Dropped before the address is checked, so a page off the platform does not inherit the bridge
  // of the page before it.
  nativeApis.reset();
  if (jsContext) {
    // A page's exceptions stay in its context: nothing is logged or shown.
    jsContext->setExceptionHandler([](const std::string&) {});
    // Only the platform's own pages reach native code.
    if (StartupSettings::isInAppWebLink(view.request().url)) {
      // The check above uses the web view's current request and not openUrl, because links
      // followed inside the page can lead elsewhere.
      nativeApis = std::make_shared<WBExternal>();
      // The delegate is set before the bridge is attached, so the page's first call already finds
      // its screen.
      nativeApis->delegate =
          std::static_pointer_cast<BaseWebViewController>(weak_from_this().lock());
      nativeApis->attachTo(*jsContext);
    }
  }
  removeErrorViews();
}

// Error views are added as siblings of the web view, so they are searched for in its superview and
// told apart by type.
void BaseWebViewController::removeErrorViews() {
  auto parent = webView ? webView->superview() : nullptr;
  if (!parent)
    return;
  // A copy of the list: removing views changes the parent's own list, which must not happen under
  // the loop.
  auto subviews = parent->subviews();
  for (const auto& v : subviews) {
    if (std::dynamic_pointer_cast<TErrorView>(v))
      v->removeFromSuperview();
  }
}

void BaseWebViewController::webViewDidStartLoad(ui::WebView&) {}

void BaseWebViewController::webViewDidFinishLoad(ui::WebView& view) {
  view.setBackgroundColor(ui::Color::whiteColor());
  view.setHidden(false);
  // The placeholder goes with the first finished load. The reset pointer makes later loads skip
  // this step.
  if (logo_bgView) {
    logo_bgView->removeFromSuperview();
    logo_bgView.reset();
  }
  // A new page brings a new script context, so the bridge must be exported again or the page's
  // native calls would have nothing to reach.
  steupjsContext(view);
  // These two styles turn off text selection and the long-press callout, so the page feels more
  // like a native screen.
  view.stringByEvaluatingJavaScriptFromString(
      "document.documentElement.style.webkitUserSelect='none';");
  view.stringByEvaluatingJavaScriptFromString(
      "document.documentElement.style.webkitTouchCallout='none';");
  setTitle(atitle ? *atitle : view.stringByEvaluatingJavaScriptFromString("document.title"));
}

void BaseWebViewController::webViewDidFailLoadWithError(ui::WebView&, const ns::Error& error) {
  GlobalUtils::dismissLoadingFromView(view());
  // A load that was cancelled, for example because another replaced it, is not a failure to show.
  // The loading indicator has already been dismissed by then.
  if (error.code == ns::kURLErrorCancelled)
    return;
  // Picks the error view's type: 8 when the status bar reports a network, 0 when it reports none.
  creatErrorViewWithType(OVCheckNetWork::dataNetworkTypeFromStatusBar() != 0 ? 8 : 0);
}

std::shared_ptr<TErrorView> BaseWebViewController::creatErrorViewWithType(int32_t type) {
  if (!webView)
    return nullptr;
  // The retry asks for openUrl, which can differ from the page that failed if the user had
  // followed links. It uses webView without a check because refreshBlock has made one before
  // calling it.
  return showErrorView(type, webView->frame(), [](BaseWebViewController& self) {
    if (!self.openUrl.empty())
      self.webView->loadRequest(ns::HttpRequest("GET", self.openUrl));
  });
}

std::shared_ptr<TErrorView> BaseWebViewController::showErrorView(
    int32_t type,
    const ui::Rect& frame,
    std::function<void(BaseWebViewController&)> retry) {
  // Clearing first keeps at most one error view on the screen, even after repeated failures.
  removeErrorViews();
  auto parent = webView ? webView->superview() : nullptr;
  if (!parent)
    return nullptr;
  auto errorView = std::make_shared<TErrorView>(frame, type);
  errorView->setBackgroundColor(ui::Color::whiteColor());
  if (errorView->bgImage)
    errorView->bgImage->setHidden(true);
  // The error view sits in this screen's view tree, so a strong capture in its block would keep
  // the screen alive.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  errorView->refreshBlock = [weak, retry = std::move(retry)] {
    auto self = std::static_pointer_cast<BaseWebViewController>(weak.lock());
    if (!self || !self->webView)
      return;
    // The web view is shown before the retry, since back handling takes a hidden one for an error.
    // This block does not take the error view away: a finished load does so through
    // steupjsContext, and another failure replaces it.
    self->webView->setHidden(false);
    retry(*self);
  };
  parent->addSubview(errorView);
  webView->setHidden(true);
  return errorView;
}

// ---------------------------------------------------------------- back

void BaseWebViewController::popScreen() {
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}

// Returning false means the page history took the step and the screen stays. The hidden test comes
// before canGoBack, so a failed load leaves at once and does not walk the history behind the error
// view. Audio stops even when only the page changes.
bool BaseWebViewController::navigationShouldPopOnBackButton() {
  QDPlayer::sharePlayer()->stopAll();
  if (!webView || webView->isHidden())
    return true;
  if (webView->canGoBack()) {
    webView->goBack();
    return false;
  }
  return TBaseViewController::navigationShouldPopOnBackButton();
}

// Makes the same choice as navigationShouldPopOnBackButton, but pops the screen itself.
// GlobalUtils::dismiss() runs only when leaving from a visible page, not from an error view.
void BaseWebViewController::actionBack() {
  QDPlayer::sharePlayer()->stopAll();
  if (webView && !webView->isHidden() && webView->canGoBack()) {
    webView->goBack();
    return;
  }
  if (webView && !webView->isHidden())
    GlobalUtils::dismiss();
  popScreen();
}

// ---------------------------------------------------------------- sharing

void BaseWebViewController::createRightButton() {
  // A page may ask for the button again through shareMethod, so the earlier one is taken away
  // first and buttons do not pile up.
  if (btnRight)
    btnRight->removeFromSuperview();
  // The two small screen modes place the button 7 points higher. In a view 375 wide it spans x =
  // 338 to 368, leaving 7 points at the right edge.
  const bool small = ui::Screen::main().modeIs(640, 1136) || ui::Screen::main().modeIs(640, 960);
  btnRight = std::make_shared<ui::Button>(ui::Button::Type::Custom);
  btnRight->setFrame(ui::Rect(view()->frame().width() - 37, small ? 21 : 28, 30, 30));
  btnRight->setBackgroundImage(ui::Image::named("notify_share_bg"), ui::kControlStateNormal);
  // This screen holds btnRight, so the handler refers back to it weakly to avoid a cycle.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  btnRight->addTarget(
      this,
      [weak](ui::Control&) {
        if (auto self = std::static_pointer_cast<BaseWebViewController>(weak.lock()))
          self->shareAction();
      },
      ui::kControlEventTouchUpInside);
  view()->addSubview(btnRight);
}

void BaseWebViewController::shareAction() {
  // Each missing value has its own fallback, and the order matters: content falls back to the
  // title after the title has been settled. With no share data and a page titled "News", both
  // title and content are "News" and the URL is that of the current request.
  std::string title = shareTitle;
  if (!legal(title))
    title = webView ? webView->stringByEvaluatingJavaScriptFromString("document.title") : "";
  std::string content = legal(shareContent) ? shareContent : title;
  std::string url = shareUrl;
  if (!legal(url))
    url = webView ? webView->request().url : "";
  shareInfo(url, content, title, 4);
}

void BaseWebViewController::directShareFinished(int64_t channel,
                                                const svc::ShareResponse& response) {
  TBaseViewController::directShareFinished(channel, response);
  // A direct share already knows its channel, while didFinishShare has to derive it from the
  // platform. Any response code other than success is reported to the page as -1.
  shareMethodCallBackAction(response.responseCode == svc::kShareResponseSuccess ? 0 : -1, channel);
}

int64_t BaseWebViewController::channelOfPlatform(const std::string& platform) {
  if (platform == svc::kSharePlatformQQ)
    return 3;
  if (platform == svc::kSharePlatformQzone)
    return 2;
  if (platform == svc::kSharePlatformWeChatTimeline)
    return 1;
  return 0;
}

void BaseWebViewController::didFinishShare(const svc::ShareResponse& response) {
  TBaseViewController::didFinishShare(response);
  shareMethodCallBackAction(response.responseCode == svc::kShareResponseSuccess ? 0 : -1,
                            channelOfPlatform(response.platform()));
}

// A successful share to the WeChat timeline carries code 0 and channel 1. The JSON text goes
// inside a single-quoted script string, so it must be escaped or a quote in it would end the
// string early.
void BaseWebViewController::shareMethodCallBackAction(int64_t code, int64_t channel) {
  auto json = ns::JSON::write(ns::Value::dict({{"code", code}, {"channel", channel}}));
  if (!json || !webView)
    return;
  webView->stringByEvaluatingJavaScriptFromString("qel.task.shareMethodCallBack('" +
                                                  ov::str::urlJsonStr(*json) + "')");
}

// ---------------------------------------------------------------- events

void BaseWebViewController::handleNotification(const ns::Notification& notification) {
  // On the main thread the event is handled before the poster continues. From another thread it is
  // queued with a copy of the notification, because the reference may not outlive this call, and
  // it is dropped if the screen has gone by then.
  if (dispatch::RunLoop::main().isMainThread()) {
    handleOnMain(notification);
    return;
  }
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  dispatch::Queue::main().async([weak, notification] {
    if (auto self = std::static_pointer_cast<BaseWebViewController>(weak.lock()))
      self->handleOnMain(notification);
  });
}

std::string BaseWebViewController::audioCallbackScript(const ns::Value& event) {
  const std::string type = event["type"].stringValue();
  // The type becomes the name of the called function, so only the two known progress types get
  // through. Each keeps its state under a different key.
  const char* stateKey = type == QDPlayer::kLoadProgress   ? "downLoadState"
                         : type == QDPlayer::kPlayProgress ? "playState"
                                                           : nullptr;
  if (!stateKey)
    return "";
  // State 1, a current time of "12.5" and a duration of 60 end the call with ,'1',12.5,60). The
  // times are written as bare numbers, which is why they go through doubleOf and formatG.
  return "qel.task." + type + "('" + ov::str::urltojsonstring(event["url"].description()) + "','" +
         event[stateKey].description() + "'," + formatG(doubleOf(event["currentTime"])) + "," +
         formatG(doubleOf(event["duration"])) + ")";
}

void BaseWebViewController::handleOnMain(const ns::Notification& notification) {
  // A page's events go to its own screen only.
  if (WBExternal::isPageEvent(notification)) {
    // Every observing screen receives the notification, so comparing the owner keeps one page's
    // request from being carried out on another screen.
    if (WBExternal::pageOwner(notification).get() != this)
      return;
    if (ov::isKindOf(notification, kPayOrderNotification))
      startPayment(notification.object);
    handlePageEvent(notification);
    return;
  }
  if (ov::isKindOf(notification, kOrderPayNotification)) {
    handlePayAnswer(notification.object);
    return;
  }
  if (!ov::isKindOf(notification, kDoSubjectJSNotification))
    return;
  const ns::Value& event = notification.object;
  // A start of playback concerns only the volume hint and is not passed on to the page. Once
  // showVolume is set, this screen does not check the volume again.
  if (event["type"].stringValue() == "playAudio") {
    if (!showVolume)
      showVolumeHint();
    return;
  }
  // Every listening screen hears the same event: its script is made once
  // (this runs on the main thread only).
  struct LastEvent {
    ns::Value event;
    std::string script;
  };
  static auto* last = new LastEvent();  // never destroyed: screens may hear events at exit
  // With three screens listening, the first one builds the script for a progress tick and the
  // other two reuse it while the event compares equal. An empty script is built anew, which also
  // covers the very first event.
  if (last->script.empty() || !(last->event == event)) {
    last->script = audioCallbackScript(event);
    last->event = event;
  }
  const std::string script = last->script;  // a page may answer with events of its own
  if (!script.empty() && webView)
    webView->stringByEvaluatingJavaScriptFromString(script);
}

void BaseWebViewController::showVolumeHint() {
  // At 0.3 or more nothing is shown and showVolume stays false, so the next playback start checks
  // the volume again.
  if (av::AudioSession::shared().outputVolume() >= kLowVolume)
    return;
  auto hud = std::make_shared<ui::ProgressHUD>(view());
  hud->mode = ui::ProgressHUD::Mode::CustomView;
  hud->customView = std::make_shared<ui::ImageView>(ui::Image::named("icon_net_error.png"));
  hud->labelText = kLowVolumeText;
  // Hiding alone would leave the invisible view lying over the page, so it also leaves the view
  // tree when its two seconds are over.
  hud->removeFromSuperViewOnHide = true;
  view()->addSubview(hud);
  hud->show(true);
  hud->hide(true, kHintSeconds);
  showVolume = true;
}

// ---------------------------------------------------------------- page requests

namespace {

// The page's JSON argument as an object; nil when it is not one.
ns::Value jsonObject(const std::string& text) {
  auto parsed = ns::JSON::parse(text);
  return parsed.ok() && parsed.value().isDictionary() ? parsed.value() : ns::Value();
}

// A field of the page's object as text ("" when missing or null).
std::string field(const ns::Value& object, std::string_view key) {
  return ov::dict::objectForNULLKey(object, key).description();
}

// The float's shortest decimal (10.3, not 10.300000190734863) as a double.
double shortestDecimal(float value) {
  char buf[32];
  // to_chars writes no terminating zero, so the digits are copied into a string of the exact
  // length before strtod reads them.
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::strtod(std::string(buf, r.ptr).c_str(), nullptr);
}

void pushHidingBottomBar(ui::ViewController& from,
                         const std::shared_ptr<ui::ViewController>& screen) {
  auto nav = from.navigationController();
  if (!nav)
    return;
  // Must be set before the push, as the navigation controller reads it while pushing.
  screen->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(screen, true);
}

}  // namespace

void BaseWebViewController::openSecondWebview(const std::string& json) {
  const ns::Value page = jsonObject(json);
  if (page.isNil())
    return;
  if (field(page, "type") == "openHomework") {
    pushHidingBottomBar(*this, std::make_shared<HomeworkDynamicViewController>());
    return;
  }
  LocalGlobalUtils::webViewPage(page, navigationController());
}

void BaseWebViewController::alertDialog(const std::string& json) {
  const ns::Value share = jsonObject(json);
  if (share.isNil())
    return;
  shareTitle = field(share, "title");
  shareInfo(field(share, "url"), field(share, "content"), shareTitle, 4);
}

void BaseWebViewController::shareMethod(const std::string& json) {
  const ns::Value share = jsonObject(json);
  if (share.isNil())
    return;
  // Missing fields overwrite the old ones with "". A later tap on the share button then uses the
  // page's own title and address, by the fallbacks in shareAction.
  shareUrl = field(share, "url");
  shareContent = field(share, "content");
  shareTitle = field(share, "title");
  if (field(share, "type") == "SHOW_NATIVE_BUTTON") {
    createRightButton();
    return;
  }
  shareInfo(shareUrl, shareContent, shareTitle,
            ov::dict::objectForNULLKey(share, "channel").longLongValue());
}

void BaseWebViewController::OnlineService(const std::string& parameter) {
  TVorClick::event("personal", "online_svr_click");
  auto screen = std::make_shared<TCustomerServiceCenterController>();
  screen->para = parameter;
  if (auto nav = navigationController())
    nav->pushViewController(screen, true);
}

void BaseWebViewController::disMissView() {
  popScreen();
}

void BaseWebViewController::commonJs(const std::string& json) {
  // Text that is not a JSON object ends up as an empty type here, which matches neither name. Only
  // the two listed values are handed on.
  const std::string type = field(jsonObject(json), "type");
  if (type == LocalGlobalUtils::kOpenStudentAppMain ||
      type == LocalGlobalUtils::kOpenStudentAppRecord)
    LocalGlobalUtils::openStudentApp(type);
}

// Runs on the page's script thread, so it must not touch views or the screen's state. If the JSON
// cannot be written, the page gets "".
std::string BaseWebViewController::getInitParams() {
  ns::Value params =
      ns::Value::dict({{"client_type", "mobile"},
                       {"system_type", "ios"},
                       {"system_version", shortestDecimal(ov::device::systemVersion())},
                       {"client_name", "OrvantaParent"},
                       {"native_version", GlobalUtils::getAppVersion().value_or("")},
                       {"uuid", ov::device::getDeviceIMei()},
                       {"server_type", "prod"}});
  if (auto userId = TUserModel::sharedUser()->userId())
    params.set("user_id", *userId);
  auto text = ns::JSON::write(params);
  return text.ok() ? text.value() : std::string();
}

void BaseWebViewController::backToHome() {
  if (auto nav = navigationController())
    nav->popToRootViewControllerAnimated(true);
}

void BaseWebViewController::chatGroupMethod(const std::string& json) {
  if (field(jsonObject(json), "type") != "GROUP_ADD")
    return;
  // The helper gets the page's original text, not the parsed object, so it sees the other fields
  // as well.
  ChatHelper::shareInstance()->joinPublicGroup(json, weak_from_this().lock());
}

void BaseWebViewController::innerJump(const std::string& json) {
  const ns::Value jump = jsonObject(json);
  const std::string name = field(jump, "name");
  // Nests the detail type the way both click events below expect it: a value of "x" gives {"etc":
  // {"s0": "x"}}. "book_listen" records no click here.
  const ns::Value extra =
      ns::Value::dict({{"etc", ns::Value::dict({{"s0", field(jump, "func_model_detail_type")}})}});
  if (name == "book_listen") {
    pushHidingBottomBar(*this, std::make_shared<BookListenViewController>());
  } else if (name == "add_child") {
    TVorClick::event("m_7Ku7HISV", "o_3F9FfQ1L", extra);
    pushHidingBottomBar(*this, std::make_shared<AddChildViewController>());
  } else if (name == "go_login") {
    TVorClick::event("m_7Ku7HISV", "o_qjW9z9QR", extra);
    // Only a jump from "baby_show" passes an explanatory text to the login screen; the others pass
    // "".
    goToLoginVC(field(jump, "func_model") == "baby_show" ? kLoginForBabyShowText : "");
  }
}

void BaseWebViewController::commentMethod(const std::string& json) {
  const ns::Value comment = jsonObject(json);
  if (comment.isNil())
    return;
  const ui::Rect bounds = view()->frame();
  // The box covers the bottom 170 points: in a view 667 high it starts at y = 497.
  auto box = CommentView::create(
      ui::Rect(0, bounds.height() - kCommentHeight, bounds.width(), kCommentHeight));
  box->setNewsId(ov::dict::objectForNULLKey(comment, "newsId"));
  view()->addSubview(box);
}

void BaseWebViewController::jumpMainTab(const std::string& json) {
  const std::string type = field(jsonObject(json), "type");
  // -1 stands for an unknown tab name and makes the check below return, so the current tab stays
  // selected.
  const int64_t index = type == "news_tab" ? 1 : type == "chat_tab" ? 0 : -1;
  auto app = AppDelegate::shared();
  if (index < 0 || !app || !app->myTabBarController)
    return;
  app->myTabBarController->setSelectedIndex(index);
}

std::string BaseWebViewController::getAppIsLogin() {
  // The order follows the values of checkLoginStatus: 0, 1 and 2 index this table directly. The
  // check against 2 keeps any larger status from reading past its end.
  static const char* const kStates[] = {"type_login_and_has_child", "type_login_and_no_child",
                                        "type_no_login"};
  const uint64_t status = LocalGlobalUtils::checkLoginStatus();
  if (status > 2)
    return "";
  auto text = ns::JSON::write(ns::Value::dict({{"type", kStates[status]}}));
  return text.ok() ? text.value() : std::string();
}

// ---------------------------------------------------------------- WeChat payment

namespace {

// The screen whose page asked for the payment under way (main thread only).
std::weak_ptr<ui::ViewController>& payingScreen() {
  // A weak pointer, so a payment under way does not keep a closed screen alive. Once that screen
  // is gone, the lock in handlePayAnswer fails and the answer is open to the other screens.
  static auto* screen = new std::weak_ptr<ui::ViewController>();  // never destroyed
  return *screen;
}

}  // namespace

void BaseWebViewController::startPayment(const ns::Value& order) {
  // The order and the paying screen are noted before the request goes out, since the answer
  // arrives separately as a notification and needs both.
  orderDic = order;
  payingScreen() = weak_from_this();
  std::make_shared<PayOrder>()->getOrderInfoByOrderDic(orderDic);
}

void BaseWebViewController::handlePayAnswer(const ns::Value& answer) {
  // One payment, one answer: while the screen that started it lives, the
  // other web page screens leave the answer to it.
  auto payer = payingScreen().lock();
  if (payer && payer.get() != this)
    return;
  // Results other than "fail" and "success" have no visible effect, and a failure without a usable
  // error text stays silent too.
  const std::string result = ov::dict::stringValueForKey(answer, "result", "");
  if (result == "fail") {
    const std::string error = ov::dict::stringValueForKey(answer, "error", "");
    if (legal(error))
      GlobalUtils::showMessage(error);
  } else if (result == "success") {
    payOrderResult(orderDic);
  }
}

void BaseWebViewController::payOrderResult(const ns::Value& order) {
  auto screen = std::make_shared<PayResultViewController>();
  // The order is set before the push, so it is in place when the result screen loads its view.
  screen->orderDic = order;
  if (auto nav = navigationController())
    nav->pushViewController(screen, true);
}
