/*
 * Runs one web page in a web view and decides which pages get the script bridge. The decision
 * compares the page's origin with that of the configured web host, and the same test sorts links
 * into those that open a new screen and those handed to the system. The load starts at the end of
 * viewDidLoad, so openUrl must be set before the view loads; from then on the delegate methods
 * drive the loading HUD, the title and the error view.
 */
#include "account/register/OVRegLogSuperWebviewController.h"

#include <algorithm>
#include <cctype>

#include "account/register/OVRegisterErrorView.h"
#include "account/register/OVRegisterHUD.h"
#include "account/register/OVRegisterHandle.h"
#include "kit/Additions/DeviceAdditions.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/script/Context.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ScrollView.h"

namespace {

// "scheme://host:port" of a URL, lower-cased; "" when it has none.
std::string originOf(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos || scheme == 0)
    return {};
  auto end = url.find_first_of("/?#", scheme + 3);
  std::string origin = url.substr(0, end);
  std::transform(origin.begin(), origin.end(), origin.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return origin;
}

const char* serverType(int32_t environmentType) {
  switch (environmentType) {
    case OVRegisterHandle::kStaging:
      return "staging";
    case OVRegisterHandle::kProd:
      return "prod";
    default:
      return "test";
  }
}

}  // namespace

OVRegLogSuperWebviewController::~OVRegLogSuperWebviewController() {
  // webView is a shared pointer and may outlive this screen, so its callbacks are cut here. It is
  // null if the view was never loaded.
  if (webView) {
    webView->setDelegate({});
    webView->setContextCreatedHandler(nullptr);
  }
}

bool OVRegLogSuperWebviewController::isModulePage(const std::string& url) {
  std::string web = originOf(OVRegisterHandle::sharedRegisterHandle()->parameters().webHost);
  // Without the empty check, a web host that is unset or has no scheme would match URLs without an
  // origin, such as "about:blank", since both give "". Whole origins are compared, so another
  // scheme or port counts as foreign too.
  return !web.empty() && originOf(url) == web;
}

void OVRegLogSuperWebviewController::viewDidLoad() {
  OVRegisterBaseController::viewDidLoad();
  auto root = view();
  ui::Rect b = root->bounds();
  webView = std::make_shared<ui::WebView>(ui::Rect{0, 64, b.size.width, b.size.height - 64});
  auto self = std::static_pointer_cast<OVRegLogSuperWebviewController>(shared_from_this());
  webView->setDelegate(std::weak_ptr<ui::WebViewDelegate>(self));
  webView->setOpaque(false);
  webView->setUserInteractionEnabled(true);
  webView->scrollView().scrollEnabled = true;
  webView->scrollView().setContentInset({});
  webView->scalesPageToFit = true;
  webView->scrollView().showsVerticalScrollIndicator = false;
  webView->scrollView().bounces = false;
  webView->setBackgroundColor(ui::Color::whiteColor());
  root->addSubview(webView);

  // Every page gets a fresh script context: the bridge goes into each one of
  // the module's own pages before the page's scripts run.
  std::weak_ptr<OVRegLogSuperWebviewController> weak = self;
  // The web view keeps this handler and the screen keeps the web view, so a strong reference here
  // would form a cycle.
  webView->setContextCreatedHandler([weak](ui::WebView& view, js::Context& context) {
    auto screen = weak.lock();
    if (screen && isModulePage(view.request().url))
      screen->injectJsContext(context);
  });
  if (!jsContext) {
    if (auto context = webView->contextForKeyPath(ui::kJavaScriptContextKeyPath))
      injectJsContext(*context);
  }
  loadOpenUrl();
}

void OVRegLogSuperWebviewController::loadOpenUrl() {
  ns::HttpRequest request;
  request.url = openUrl;
  webView->loadRequest(request);
}

void OVRegLogSuperWebviewController::injectJsContext(js::Context& context) {
  if (webView) {
    // jsContext follows only the web view's current context; any other context passed in still
    // gets the handler and the bridge.
    auto current = webView->contextForKeyPath(ui::kJavaScriptContextKeyPath);
    if (current.get() == &context)
      jsContext = current;
  }
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  context.setExceptionHandler([weak](const std::string& exception) {
    if (auto screen = std::static_pointer_cast<OVRegLogSuperWebviewController>(weak.lock()))
      dispatch::RunLoop::main().post([weak, exception] {
        if (auto s = std::static_pointer_cast<OVRegLogSuperWebviewController>(weak.lock()))
          s->jsExceptions.push_back("异常信息：" + exception);
      });
  });
  // Made on first use and then reused, since this method runs again for later contexts and after a
  // module page has finished loading.
  if (!external) {
    external = std::make_shared<OVRegisterExternal>();
    external->delegate = std::dynamic_pointer_cast<OVRegisterExternalProtocol>(shared_from_this());
  }
  external->installIn(context);
}

std::string OVRegLogSuperWebviewController::initParamsJSON() {
  auto handle = OVRegisterHandle::sharedRegisterHandle();
  ns::Value params = ns::Value::dict();
  params.set("client_type", "mobile");
  params.set("img_domain",
             ns::UserDefaults::standard()->stringForKey(kOVRegisterImgDomainKey).value_or(""));
  params.set("client_name", handle->appName());
  params.set("domain", handle->parameters().webHost);
  params.set("native_version", handle->appVersion());
  params.set("uuid", ov::device::getDeviceIMei());
  params.set("server_type", serverType(handle->environmentType()));
  params.set("ver", kOVRegisterModuleVersion);
  auto text = ns::JSON::write(params);
  // If the parameters cannot be written, the pages still receive a valid empty object.
  return text.ok() ? *text : std::string("{}");
}

std::optional<std::string> OVRegLogSuperWebviewController::getInitParams() {
  return initParamsJSON();
}

void OVRegLogSuperWebviewController::jumpToCustomService(const std::string& param) {
  const auto& block = OVRegisterHandle::sharedRegisterHandle()->jumpToCustomServiceBlock();
  if (block)
    block(shared_from_this(), param);
}

void OVRegLogSuperWebviewController::creatErrorViewWithType(int64_t type) {
  auto error = std::make_shared<OVRegisterErrorView>(webView->frame());
  error->setType(type);
  webView->setHidden(true);
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // The error view sits in this screen's own view tree, so its block holds the screen weakly to
  // avoid a cycle.
  error->blockRefresh = [weak] {
    auto screen = std::static_pointer_cast<OVRegLogSuperWebviewController>(weak.lock());
    if (!screen)
      return;
    screen->webView->setHidden(false);
    screen->loadOpenUrl();
  };
  view()->addSubview(error);
}

void OVRegLogSuperWebviewController::refresh(const std::shared_ptr<ui::View>& v) {
  if (v)
    v->removeFromSuperview();
  loadOpenUrl();
}

bool OVRegLogSuperWebviewController::webViewShouldStartLoadWithRequest(
    ui::WebView&,
    const ns::HttpRequest& request,
    ui::WebViewNavigationType) {
  // Lets the load started by loadOpenUrl through, whichever host it is on. The match is exact:
  // openUrl with "#top" added goes on to the host test.
  if (request.url == openUrl)
    return true;
  if (!isModulePage(request.url)) {
    ui::Application::shared().openURL(request.url);
    return false;
  }
  // makeSameKind is virtual, so a subclass can keep its links in its own class. The load is
  // refused here because the new screen loads the URL itself.
  auto next = makeSameKind();
  next->openUrl = request.url;
  if (auto nav = navigationController())
    nav->pushViewController(next, true);
  return false;
}

void OVRegLogSuperWebviewController::webViewDidStartLoad(ui::WebView&) {
  OVRegisterHUD::showLoadingWithMsg("正在加载", webView);
}

void OVRegLogSuperWebviewController::webViewDidFinishLoad(ui::WebView& view) {
  OVRegisterHUD::dismissHUDFromView(webView);
  std::string pageTitle = view.stringByEvaluatingJavaScriptFromString("document.title");
  if (!pageTitle.empty())
    setTitle(pageTitle);
  // injectJsContext does not check the host itself, so the page that was finally loaded is tested
  // here.
  if (isModulePage(view.request().url)) {
    if (auto context = view.contextForKeyPath(ui::kJavaScriptContextKeyPath))
      injectJsContext(*context);
  }
}

void OVRegLogSuperWebviewController::webViewDidFailLoadWithError(ui::WebView&, const ns::Error&) {
  OVRegisterHUD::dismissHUDFromView(webView);
  creatErrorViewWithType(0);
}
