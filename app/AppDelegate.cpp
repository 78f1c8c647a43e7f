/*
 * Drives the app from launch to its screens and routes outside events into it. At launch it
 * installs hooks, configures the services, and puts the tab bar or the login screen in the window
 * depending on the login state. Push payloads, opened URLs and payment replies arrive here and
 * lead to a pushed page, an SDK call or a posted notification. The routes read window and
 * myTabBarController when they run, so they follow whichever screen is current. Asynchronous
 * callbacks hold the delegate weakly, so a shared_ptr must own it before launch starts.
 */
#include "app/AppDelegate.h"

#include <chrono>

#include "account/HasClazzViewController.h"
#include "account/InnerLoginViewController.h"
#include "account/LoginViewController.h"
#include "app/AppConfig.h"
#include "app/AppHooks.h"
#include "app/CheckUpdate.h"
#include "app/Common/ColorCategory.h"
#include "app/FrameLinks.h"
#include "app/GlobalUtils.h"
#include "app/LocalGlobalUtils.h"
#include "app/OVSplashView.h"
#include "app/QDGuideView.h"
#include "app/StartupSettings.h"
#include "app/SuperTabBarController.h"
#include "app/TBaseViewController.h"
#include "app/TNavigationViewController.h"
#include "app/TNetWorkManager.h"
#include "app/TNetWorkManagerFiles.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "chat/ChatLoginManage.h"
#include "chat/HomeViewController.h"
#include "chat/OfficialAccountViewController.h"
#include "feed/BabyShowViewController.h"
#include "feed/HomeworkDynamicViewController.h"
#include "feed/NewsViewController.h"
#include "feed/OVPopUp.h"
#include "im/client/QXGroup.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "kit/OVCheckNetWork.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/PendingWork.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Analytics.h"
#include "platform/services/KeyboardManager.h"
#include "platform/services/PushClient.h"
#include "platform/services/ShareKit.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarItem.h"
#include "platform/uikit/Window.h"
#include "web/MyOrderWebController.h"
#include "web/TCustomerServiceCenterController.h"
#include "web/UserCenterViewController.h"
#include "web/WebViewUserAgent.h"

namespace {

using Seconds = std::chrono::duration<double>;

// Converts fractional seconds to the clock's own tick; whatever is smaller than one tick is cut
// off.
dispatch::Clock::Duration secs(double s) {
  return std::chrono::duration_cast<dispatch::Clock::Duration>(Seconds(s));
}

std::string lowerCase(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Compares without regard to case and counts staging as a test build, which decides the push key
// and the "setting" default.
bool isTestBuild() {
  std::string env = lowerCase(kBuildEnvironmentName);
  return env == "test" || env == "staging";
}

std::string nowMillisText() {
  return std::to_string(dispatch::Clock::wallMillis());
}

// The host of a URL as written (case kept): between "://" and the first of
// "/?#:" ("" without "://").
std::string exactHost(const std::string& url) {
  auto start = url.find("://");
  if (start == std::string::npos) return "";
  start += 3;
  auto at = url.find('@', start);
  auto end = url.find_first_of("/?#", start);
  if (at != std::string::npos && (end == std::string::npos || at < end)) start = at + 1;
  end = url.find_first_of("/?#:", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Wraps a root screen in its own navigation controller, so each tab keeps a separate page stack.
// The tag identifies the tab later, when its index may have changed.
std::shared_ptr<TNavigationViewController> makeTab(std::shared_ptr<ui::ViewController> root,
                                                   const std::string& title, int64_t tag,
                                                   const std::string& image,
                                                   const std::string& selected) {
  auto nav = std::make_shared<TNavigationViewController>(std::move(root));
  auto original = [](const std::string& name) -> std::shared_ptr<ui::Image> {
    auto img = ui::Image::named(name);
    // Original rendering keeps the picture's own colours instead of the bar's tint. A picture that
    // is not found gives a null image and the tab keeps its title.
    return img ? img->imageWithRenderingMode(ui::Image::RenderingMode::AlwaysOriginal) : nullptr;
  };
  auto item = std::make_shared<ui::TabBarItem>(title, original(image), original(selected));
  item->tag = tag;
  ui::TextAttributes normal;
  normal.font = ui::Font::systemFontOfSize(90.0 / 7);
  normal.foregroundColor = app::color::colorWithHex("3b3e47");
  // Copied after the font is set, so both states share the size and differ only in colour.
  ui::TextAttributes chosen = normal;
  chosen.foregroundColor = app::color::colorWithHex("5a70d6");
  item->setTitleTextAttributes(normal, ui::kControlStateNormal);
  item->setTitleTextAttributes(chosen, ui::kControlStateSelected);
  nav->setTabBarItem(item);
  return nav;
}

}  // namespace

// Null when the application has no living delegate or when it is of another type.
std::shared_ptr<AppDelegate> AppDelegate::shared() {
  return std::dynamic_pointer_cast<AppDelegate>(ui::Application::shared().delegate().lock());
}

// Hands functions to AppHooks and FrameLinks so that other modules can reach the delegate and the
// account, web and pop-up screens through them. It has to run before any screen is built, because
// screens may call these links.
void AppDelegate::installHooks() {
  // If no shared_ptr owns the delegate yet, this is empty and the hooks below do nothing.
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  AppHooks::setShowLogController([weak] {
    if (auto self = weak.lock()) {
      // The tab bar is dropped first, so selectedTabNavigation() returns null after logout and a
      // delayed push route cannot push onto the old tabs.
      self->myTabBarController.reset();
      self->showLogController();
    }
  });
  AppHooks::setSetDeviceAlias([weak](const ns::Value& tags) {
    if (auto self = weak.lock()) self->setDeviceAlias(tags);
  });
  AppHooks::setAppWindow([weak]() -> std::shared_ptr<ui::Window> {
    auto self = weak.lock();
    return self ? self->window : nullptr;
  });
  FrameLinks::setEvent([](const std::string& module, const std::string& op, const ns::Value& extra) {
    // Extra data is passed on only when it is a dictionary; any other value is left out of the
    // event.
    if (extra.isDictionary()) {
      TVorClick::event(module, op, extra);
    } else {
      TVorClick::event(module, op);
    }
  });
  FrameLinks::setLoginStatus([] { return LocalGlobalUtils::checkLoginStatus(); });
  FrameLinks::setCurrentChild([]() -> ns::Value {
    auto child = LocalGlobalUtils::getCurrentChildren();
    // An empty child record becomes a null value, so receivers have a single "no child" case to
    // test.
    return child.count() > 0 ? child : ns::Value();
  });
  FrameLinks::setOpenWebPage(
      [](const ns::Value& page, const std::shared_ptr<ui::NavigationController>& nav) {
        LocalGlobalUtils::webViewPage(page, nav);
      });
  // The account screens that the base screen opens (in-app login, joined-class tip).
  InnerLoginViewController::installFrameLink();
  HasClazzViewController::installFrameLink();
  // The customer-service page that the registration module opens.
  TCustomerServiceCenterController::installFrameLink();
  // The pop-up messages that the messages tab's pop-up manager shows.
  OVPopUp::installFrameLink();
}

// ---------------------------------------------------------------- start-up

bool AppDelegate::didFinishLaunchingWithOptions(const ns::Value& launchOptions) {
  // The hooks come before everything else, since the configuration and screens started below may
  // use them.
  installHooks();
  // Done ahead of appDelegateConfig(), which starts the first request of this method.
  TNetWorkManagerFiles::removeDownloadLeftovers();
  auto defaults = ns::UserDefaults::standard();
  // The session id is the launch time in milliseconds. It is written before the events below are
  // recorded, and the background time of the previous run is cleared, so an old value is not
  // measured against this session.
  defaults->setString(nowMillisText(), TVorClick::kSessionIdKey);
  defaults->setString("", "enterbackground");

  appDelegateConfig();

  if (!window) window = std::make_shared<ui::Window>();
  // A blank root goes in so that the window has a controller when it becomes visible; the login
  // check below replaces it at once.
  window->setRootViewController(std::make_shared<ui::ViewController>());
  window->setBackgroundColor(ui::Color::whiteColor());
  window->makeKeyAndVisible();

  if (TUserModel::sharedUser()->isLogin()) {
    showTabController();
    TVorClick::event("Load", "Load_login", true);
  } else {
    showLogController();
    TVorClick::event("Load", "Load_nologin", true);
    TVorClick::event("m_7Ku7HISV", "o_qjW9z9QR",
                     ns::Value::dict({{"etc", ns::Value::dict({{"s0", "open"}})}}));
  }

  // Runs after the root screen is in place.
  setPushOptions(launchOptions);

  ns::Value etc = ns::Value::dict({{"S0", "desk"}});
  const auto& remote = launchOptions[kLaunchOptionsRemoteNotificationKey];
  const auto& source = launchOptions[kLaunchOptionsSourceApplicationKey];
  // A push takes precedence over a source application; with neither, the launch is reported as
  // started from the desktop ("desk").
  if (remote.isDictionary() && remote.count() > 0) {
    TVorClick::event("nobar", "notification_message_open");
    etc = ns::Value::dict({{"S0", "push"}});
  } else if (source.isString() && !source.string().empty()) {
    etc = ns::Value::dict({{"S0", "sourceApplication"}, {"S1", source}});
  }
  TVorClick::event("m_mJOVpgSN", "o_QwgkAVeb", ns::Value::dict({{"etc", etc}}));

  ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::LightContent);
  showGuidPage();
  if (GlobalUtils::notificationServicesEnabled()) {
    TVorClick::event("nobar", "notification_Allow");
  } else {
    TVorClick::event("nobar", "notification_reject");
  }
  relUpdatalog();
  updataLog();
  upgradeEvent();
  // Last, so the splash is added on top of the root screen chosen above.
  splashScreen();
  return true;
}

// Sets up the third-party services and starts the background checks. It runs once per launch,
// before the window is filled.
void AppDelegate::appDelegateConfig() {
  showTestMethod();
  auto& keyboard = svc::KeyboardManager::shared();
  keyboard.setEnable(true);
  keyboard.setShouldResignOnTouchOutside(true);
  keyboard.setEnableAutoToolbar(true);
  // The chat screen is excluded from the keyboard manager's automatic shifting and toolbar, which
  // are on for other screens.
  keyboard.disableDistanceHandlingInClass("ChatViewController");
  keyboard.disableToolbarInClass("ChatViewController");
  // The retry limit in tagsAliasCallback() counts from here, so the number of retries is bounded
  // per launch.
  setDeviceAliasFailNum = 0;
  getRapidAuditInfo();
  CheckUpdate::updataApp();
  OVCheckNetWork::startMonitoring();
  quillonConfig();
  // Gives the user agent the form "key/version"; when the version is unknown the slash stays at
  // the end with nothing after it.
  appendUseragent(std::string(TNetWorkManager::kAppKey) + "/" +
                  GlobalUtils::getAppVersion().value_or(""));

  auto& share = svc::ShareKit::shared();
  share.setAppKey(StartupSettings::kAnalyticsAppKey);
  svc::WeChatApi::shared().registerApp(StartupSettings::kWeChatAppId, "Pellucina");
  share.setWeChatHandler(StartupSettings::kWeChatAppId, StartupSettings::weChatAppSecret(),
                         StartupSettings::kHomePageUrl);
  share.setQQHandler(StartupSettings::kQQAppId, StartupSettings::qqAppKey(),
                     StartupSettings::kHomePageUrl);
  // These four entries are hidden when the matching app is not installed, so the user is not
  // offered a share that cannot open.
  share.hidePlatformsNotInstalled({svc::kSharePlatformQQ, svc::kSharePlatformQzone,
                                   svc::kSharePlatformWeChatTimeline,
                                   svc::kSharePlatformWeChatSession});
  svc::Analytics::shared().startWithAppkey(StartupSettings::kAnalyticsAppKey, 0, std::nullopt);
}

// Gives test builds a starting value for "setting" and keeps one that is already stored; other
// builds leave the key alone.
void AppDelegate::showTestMethod() {
  if (!isTestBuild()) return;
  auto defaults = ns::UserDefaults::standard();
  auto setting = defaults->stringForKey("setting");
  if (!setting || setting->empty()) defaults->setString("prod", "setting");
  defaults->synchronize();
}

void AppDelegate::showLogButton() {
  // The floating debug button belongs to test and staging builds only.
  if (!isTestBuild()) return;
}

// Configures and starts the IM client, then registers this object for client and group events,
// which arrive at the didLogin, didRemoved and didReceiveLeavedGroup methods below.
void AppDelegate::quillonConfig() {
  std::string env = kBuildEnvironmentName;
  auto options = QXOptions::optionsWithAppkey(env == "test" ? StartupSettings::kIMAppKeyTest
                                                            : StartupSettings::kIMAppKeyProduction);
  auto bundleId = ns::Bundle::main().infoValue("CFBundleIdentifier").value_or("");
  // The push certificate name depends on the bundle identifier, so a build with another identifier
  // uses the App Store certificate.
  options->setApnsCertName(bundleId == "com.test.pln" ? "orvanta" : "orvantaAppStore");
  options->setSortMessageByServerTime(true);
  options->setServerListUrl(StartupSettings::imServerListUrl());
  auto& client = QXClient::sharedClient();
  (void)client.initializeSDKWithOptions(options);
  // Throws std::bad_weak_ptr if no shared_ptr owns the delegate, so launch must not begin on a
  // bare object.
  auto self = shared_from_this();
  // Delegates are added after initialisation and held weakly, so the IM client does not keep this
  // object alive.
  client.addDelegate(std::weak_ptr<QXClientDelegate>(self), nullptr);
  if (auto groups = client.groupManager())
    groups->addDelegate(std::weak_ptr<QXGroupManagerDelegate>(self), nullptr);
}

void AppDelegate::showLogController() {
  // Every road back to the login screen ends the parent's IM login too, so
  // the next parent (or the next launch) never gets this one's.
  ChatLoginManage::shareInstance()->endChatLogin();
  if (!window) return;
  // Works on a copy of the list, because removeFromSuperview() changes the window's own list
  // during the loop.
  auto subviews = window->subviews();
  for (auto& v : subviews) v->removeFromSuperview();
  TUserModel::sharedUser()->logout();
  auto login = std::make_shared<LoginViewController>();
  window->setRootViewController(std::make_shared<TNavigationViewController>(login));
  showLogButton();
}

// Builds the four main tabs and makes them the root. It serves both a launch with a stored login
// and any later return to the main screen, replacing the earlier tab bar each time.
void AppDelegate::showTabController() {
  TVorClick::event("login", "login_native_success");
  // The tags start out equal to the positions, but only the tags are stable: once tag 1 is hidden,
  // the tab with tag 2 sits at index 1.
  std::vector<std::shared_ptr<ui::ViewController>> tabs{
      makeTab(std::make_shared<HomeViewController>(), "消息", 0, "tabbar_icon_message",
              "tabbar_icon_message_press"),
      makeTab(std::make_shared<NewsViewController>(), "教育资讯", 1, "tabbar_news.png",
              "tabbar_news_press.png"),
      makeTab(std::make_shared<BabyShowViewController>(), "宝贝表现", 2, "tabbar_kidstate.png",
              "tabbar_kidstate_press.png"),
      makeTab(std::make_shared<UserCenterViewController>(), "个人中心", 3, "tabbar_me.png",
              "tabbar_me_press.png"),
  };
  myTabBarController = std::make_shared<SuperTabBarController>();
  myTabBarController->setViewControllers(std::move(tabs));
  if (!window) window = std::make_shared<ui::Window>();
  window->setRootViewController(myTabBarController);
  // Must follow the assignment of myTabBarController, because the reply may call
  // hideQsvNewsTabbar(), which returns early without a tab bar.
  if (LocalGlobalUtils::checkLoginStatus() != 2) getUserInfo();
  showLogButton();
}

// Fetches the account details and applies them in turn: user data, the news tab, then the push
// tags and alias.
void AppDelegate::getUserInfo() {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl("parent/getUserInfo.vpage"), ns::Value::dict(),
      [weak](const ns::Value& reply) {
        auto self = weak.lock();
        // A reply whose result is not "success" is dropped silently; only a failed request reaches
        // the error handler below.
        if (!self || reply["result"].description() != "success") return;
        TUserModel::sharedUser()->addUserOtherInfo(reply);
        ns::UserDefaults::standard()->synchronize();
        if (!reply["show_qsv_news"].boolValue()) self->hideQsvNewsTabbar();
        const auto& tags = reply["jpush_tags"];
        // Anything but an array becomes an empty list, so the alias is still set for the logged-in
        // user, just without tags.
        self->setDeviceAlias(tags.isArray() ? tags : ns::Value::array());
        TVorClick::event("index", "account_success");
      },
      [](const std::string& message) {
        GlobalUtils::showErrorWithStatus(message);
        TVorClick::event("index", "account_error");
      });
}

void AppDelegate::hideQsvNewsTabbar() {
  // Dropped by its tag, so running this twice never removes another tab.
  if (!myTabBarController) return;
  // This is a copy; the bar changes only through setViewControllers(). On the first run four tabs
  // become three and the bar is updated. On a second run three stay three and the bar is left
  // alone.
  auto tabs = myTabBarController->viewControllers();
  std::erase_if(tabs, [](const std::shared_ptr<ui::ViewController>& vc) {
    return vc->tabBarItem()->tag == 1;
  });
  if (tabs.size() != myTabBarController->viewControllers().size()) {
    myTabBarController->setViewControllers(std::move(tabs));
  }
}

// Reports an update when the stored version differs from the running one. On a first launch
// nothing is stored, so no update is reported; the current version is then saved for next time.
void AppDelegate::upgradeEvent() {
  auto defaults = ns::UserDefaults::standard();
  auto stored = defaults->stringForKey("version");
  std::string current = GlobalUtils::getAppVersion().value_or("");
  if (stored && *stored != current) TVorClick::event("Load", "Load_update", true);
  defaults->setString(current, "version");
}

void AppDelegate::updataLog() {
  // The old timer is stopped first, so calling this again does not leave two repeating uploads
  // running.
  if (logTimer_) logTimer_->invalidate();
  logTimer_ = dispatch::Timer::scheduled(secs(kLogUploadInterval), true,
                                         [](dispatch::Timer&) { TVorClick::updataTwentyMinLater(); });
}

// Makes one upload call right at launch, while updataLog() handles the repeated ones, whose first
// run comes a full interval later.
void AppDelegate::relUpdatalog() {
  TVorClick::updataTwentyMinLater();
}

void AppDelegate::getRapidAuditInfo() {
  // The audit info is only stored (see TNetWorkManager::auditInfoMatches): it
  // reaches no screen, so no print waits for it.
  dispatch::PendingWork::Unseen unseen;
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiBase() + "client/rapidauditinfo.api", ns::Value::dict({{"productId", "201"}}),
      [](const ns::Value& reply) {
        auto info = ov::dict::objectForNULLKey(reply, "info");
        auto text = ns::JSON::write(info);
        // Info that cannot be written as JSON leaves the previously stored text in place.
        if (!text.ok()) return;
        auto defaults = ns::UserDefaults::standard();
        defaults->setString(text.value(), TNetWorkManager::kAuditInfoKey);
        defaults->synchronize();
      },
      [](const std::string&) {});
}

// Records the first launch: it reports the install event and sets the flag, so later launches
// return at once. It does not display the guide itself; addGuidPage() does that.
void AppDelegate::showGuidPage() {
  if (isShowGuidPage()) return;
  TVorClick::event("Load", "Load_install", true);
  auto defaults = ns::UserDefaults::standard();
  defaults->setBool(true, kIsSecComeKey);
  defaults->synchronize();
}

// True once the first launch has been recorded, not while a guide is on screen.
bool AppDelegate::isShowGuidPage() const {
  return ns::UserDefaults::standard()->boolForKey(kIsSecComeKey);
}

// Shows the guide pictures over the window. Given paths are used as they are, even an empty list;
// without them the three bundled pictures that suit the screen size are looked up.
void AppDelegate::addGuidPage(const std::optional<std::vector<std::string>>& pages) {
  std::vector<std::string> paths;
  if (pages) {
    paths = *pages;
  } else {
    // A 640 by 960 screen takes "iphone4_1" to "iphone4_3"; any other size takes the "iphone5_"
    // set.
    std::string prefix = ui::Screen::main().modeIs(640, 960) ? "iphone4_" : "iphone5_";
    // Pictures missing from the bundle are left out.
    for (int i = 1; i <= 3; ++i)
      if (auto path = ns::Bundle::main().pathForResource(prefix + std::to_string(i), "png"))
        paths.push_back(*path);
  }
  // A guide still on screen is kept, so a second call does not stack another one over it.
  if (guideView && guideView->superview()) return;
  if (!window) return;
  guideView = QDGuideView::initWithFrameAndType(window->bounds(), QDGuideView::kGuideTypeGo, paths);
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  guideView->guideBlock = [weak](int64_t, const std::shared_ptr<QDGuideView>& guide) {
    auto self = weak.lock();
    auto defaults = ns::UserDefaults::standard();
    defaults->setBool(true, kIsSecComeKey);
    defaults->synchronize();
    // The view is brought to the front before it fades, so that the enlarging animation is not
    // covered by other views of the window.
    if (self && self->window) self->window->bringSubviewToFront(guide.get());
    ui::View::animateWithDuration(
        1.0,
        [guide] {
          guide->setAlpha(0);
          guide->setUserInteractionEnabled(false);
          guide->setTransform(ui::AffineTransform::scale(3, 3));
        },
        [guide](bool) { guide->removeFromSuperview(); });
  };
  window->addSubview(guideView);
}

// Puts the splash over the window and starts it. A tap on the advert opens its link as a web page
// in the navigation stack that is current at that moment.
void AppDelegate::splashScreen() {
  if (!window) return;
  splashView = std::make_shared<OVSplashView>(window->bounds());
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  splashView->clickBlock = [weak](const ns::Value& advert) {
    auto self = weak.lock();
    if (!self || !self->window) return;
    std::string link = ov::dict::objectForNULLKey(advert, "linkUrl").stringValue();
    std::shared_ptr<ui::NavigationController> nav;
    // The root is read at tap time, since login or logout may have replaced it after the splash
    // was created. With tabs the first tab's stack is used, not the selected one; on the login
    // screen the root is itself the navigation controller.
    auto root = self->window->rootViewController();
    if (auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(root)) {
      if (!tabs->viewControllers().empty())
        nav = std::dynamic_pointer_cast<ui::NavigationController>(tabs->viewControllers().front());
    } else {
      nav = std::dynamic_pointer_cast<ui::NavigationController>(root);
    }
    LocalGlobalUtils::webViewPage(
        ns::Value::dict({{"url", link}, {"shareType", LocalGlobalUtils::kShareViewType},
                         {"shareContent", ""}, {"shareUrl", link}}),
        nav);
  };
  window->addSubview(splashView);
  splashView->active();
}

// ---------------------------------------------------------------- lifecycle

void AppDelegate::applicationDidEnterBackground(ui::Application& application) {
  // applicationWillEnterForeground() reads this time to decide whether the session goes on.
  ns::UserDefaults::standard()->setString(nowMillisText(), "enterbackground");
  TVorClick::event("m_mJOVpgSN", "o_JOvffwuG");
  setIconBadgeNum();
  QXClient::sharedClient().applicationDidEnterBackground(application);
}

void AppDelegate::applicationWillEnterForeground(ui::Application& application) {
  int64_t now = dispatch::Clock::wallMillis();
  auto defaults = ns::UserDefaults::standard();
  auto left = defaults->objectForKey("enterbackground");
  // Only an absence longer than the limit starts a new session: back after exactly
  // kSessionRenewMillis keeps the id, one millisecond more replaces it with the current time. A
  // missing or unusable stored time also keeps the id.
  if (GlobalUtils::isLegalString(left) && now - left.longLongValue() > kSessionRenewMillis) {
    defaults->setString(std::to_string(now), TVorClick::kSessionIdKey);
  }
  TVorClick::event("m_mJOVpgSN", "o_K3ONbdds");
  QXClient::sharedClient().applicationWillEnterForeground(application);
}

// ---------------------------------------------------------------- push

void AppDelegate::setPushOptions(const ns::Value& launchOptions) {
  auto& push = svc::PushClient::shared();
  push.registerForRemoteNotificationTypes(
      ui::kUserNotificationTypeAlert | ui::kUserNotificationTypeSound |
          ui::kUserNotificationTypeBadge,
      ns::Value());
  push.setupWithOption(launchOptions,
                       isTestBuild() ? StartupSettings::kPushAppKeyTest
                                     : StartupSettings::kPushAppKeyProduction,
                       "Publish channel", true, std::nullopt);
}

// The same token goes to two services, the push client and the IM client, which each deliver their
// own messages.
void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const std::string& deviceToken) {
  svc::PushClient::shared().registerDeviceToken(deviceToken);
  (void)QXClient::sharedClient().bindDeviceToken(deviceToken);
}

void AppDelegate::didReceiveRemoteNotification(const ns::Value& payload) {
  svc::PushClient::shared().handleRemoteNotification(payload);
}

// Turns the application state into the code used for routing: 1 for background, 2 for inactive, 3
// for active. The payload is routed first, then passed to the push client, and the client's badge
// count is set to zero.
void AppDelegate::didReceiveRemoteNotificationFetchCompletionHandler(const ns::Value& payload) {
  int64_t code = 3;
  switch (ui::Application::shared().applicationState()) {
    case ui::ApplicationState::Active:
      code = 3;
      break;
    case ui::ApplicationState::Background:
      code = 1;
      break;
    case ui::ApplicationState::Inactive:
      code = 2;
      break;
  }
  receivedRemoteBackAndForwardNew(payload, code);
  svc::PushClient::shared().handleRemoteNotification(payload);
  svc::PushClient::shared().setBadge(0);
}

// Each of the three codes records the arrival, but only code 2 (inactive) also opens a page. In
// the foreground or background the user's current screen is therefore left as it is.
void AppDelegate::receivedRemoteBackAndForwardNew(const ns::Value& payload, int64_t code) {
  if (code == 1 || code == 3) {
    mangerPushNew(payload);
  } else if (code == 2) {
    mangerPushNew(payload);
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The delay gives the app time to become active and show its root. The payload is copied into
    // the task, and the tab to use is looked up only when the task runs.
    dispatch::Queue::main().after(secs(kPushRouteDelay), [weak, payload] {
      if (auto self = weak.lock()) self->pageSkip(payload);
    });
  }
}

void AppDelegate::mangerPushNew(const ns::Value&) {
  TVorClick::event("nobar", "notification_message_receiver");
}

// Null on the login screen, or when the selected tab is not a navigation controller; callers must
// handle both.
std::shared_ptr<ui::NavigationController> AppDelegate::selectedTabNavigation() const {
  if (!myTabBarController) return nullptr;
  return std::dynamic_pointer_cast<ui::NavigationController>(
      myTabBarController->selectedViewController());
}

// Opens the page a push points to. The tag text picks a native screen, and an unknown tag falls
// back to a web page. Native screens need a navigation stack, so without one nothing is pushed.
void AppDelegate::pageSkip(const ns::Value& payload) {
  auto nav = selectedTabNavigation();
  auto tag = ov::dict::objectForNULLKey(payload, "tag");
  std::string m = payload["m"].description();
  if (!GlobalUtils::isLegalString(tag)) {
    // Without a tag the payload opens as a web page only if it has no usable "m" value either;
    // with one, nothing is opened.
    if (!GlobalUtils::isLegalString(ns::Value(m))) LocalGlobalUtils::webViewPage(payload, nav);
    return;
  }
  TVorClick::event("m_mJOVpgSN", "o_gtnKYurT");
  std::string t = tag.stringValue();
  // New homework, checked homework and teacher notices all lead to the same feed. It belongs to
  // one pupil, so a payload without a usable studentId is reported and dropped.
  if (t == "新作业" || t == "检查作业" || t == "老师通知") {
    std::string sid = payload["studentId"].description();
    if (!GlobalUtils::isLegalString(ns::Value(sid))) {
      TVorClick::event("nobar", "nobar_student_id_null");
      return;
    }
    if (!nav) return;
    auto feed = std::make_shared<HomeworkDynamicViewController>();
    feed->setHidesBottomBarWhenPushed(true);
    feed->setStudent_id(ns::Value(sid).longLongValue());
    nav->pushViewController(feed, true);
  } else if (t == "订单") {
    TVorClick::event("personal", "order_click");
    if (!nav) return;
    auto orders = std::make_shared<MyOrderWebController>();
    orders->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(orders, true);
  } else if (t == "公众号") {
    if (!nav) return;
    auto account = std::make_shared<OfficialAccountViewController>();
    account->setExtDicInfo(ns::Value::dict(
        {{"ext_tab_oaid", ov::dict::objectForNULLKey(payload, "officialAccountID")},
         {"ext_tab_name", ov::dict::objectForNULLKey(payload, "officialAccountName")}}));
    account->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(account, true);
  } else {
    LocalGlobalUtils::webViewPage(payload, nav);
  }
}

// Registers the user's tags and alias with the push client. Logged in, the alias is the user id;
// logged out, no tags are passed and the given tags are ignored.
void AppDelegate::setDeviceAlias(const ns::Value& tags) {
  auto user = TUserModel::sharedUser();
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto callback = [weak](int64_t code, const svc::PushClient::Tags& t, const std::string& alias) {
    if (auto self = weak.lock()) self->tagsAliasCallback(code, t, alias);
  };
  if (user->isLogin()) {
    // A set, so a tag repeated in the reply is sent once.
    std::set<std::string> set;
    if (tags.isArray()) {
      for (const auto& t : tags.items()) set.insert(t.stringValue());
    }
    svc::PushClient::shared().setTags(set, user->userId().value_or(""), callback);
  } else {
    svc::PushClient::shared().setTags(std::nullopt, "", callback);
  }
}

// Receives the outcome of setDeviceAlias() and, on failure, calls it again with the tags that were
// returned, until the failure count passes the limit. The login state and user id are read afresh
// on each attempt, so a retry after logout does not restore the old alias.
void AppDelegate::tagsAliasCallback(int64_t resCode,
                                    const std::optional<std::set<std::string>>& tags,
                                    const std::string&) {
  if (resCode == 0) {
    TVorClick::event("Jpush", "jpush_register_success");
    return;
  }
  TVorClick::event("Jpush", "jpush_register_fail_1");
  if (setDeviceAliasFailNum <= kMaxAliasRetries) {
    ns::Value list = ns::Value::array();
    if (tags) {
      for (const auto& t : *tags) list.push(t);
    }
    setDeviceAlias(list);
    ++setDeviceAliasFailNum;
  }
}

void AppDelegate::setIconBadgeNum() {
  ui::Application::shared().setApplicationIconBadgeNumber(0);
}

// ---------------------------------------------------------------- open URL

bool AppDelegate::handleOpenURL(const std::string& url) {
  if (exactHost(url) == "pay") return svc::WeChatApi::shared().handleOpenURL(url, this);
  return svc::ShareKit::shared().handleOpenURL(url);
}

bool AppDelegate::openURL(const std::string& url, const std::string&, const ns::Value&) {
  return handleOpenURL(url);
}

// Turns a WeChat payment reply into a notification for the order screens. Replies of other kinds
// are ignored.
void AppDelegate::onResp(const svc::BaseResp& resp) {
  if (!dynamic_cast<const svc::PayResp*>(&resp)) return;
  // Cancelling is only recorded; no notification is posted, so observers must not wait for one
  // after every payment.
  if (resp.errCode == svc::kWXErrCodeUserCancel) {
    TVorClick::event("payment", "pay_wechat_cancel");
    return;
  }
  // Any code other than success and cancel counts as "fail"; the error text is added only when
  // WeChat supplies one.
  ns::Value info = ns::Value::dict({{"result", resp.errCode == svc::kWXSuccess ? "success" : "fail"}});
  if (resp.errStr) info.set("error", *resp.errStr);
  ns::NotificationCenter::defaultCenter().post(kOrderPayNotification, info);
  TVorClick::event("payment",
                   resp.errCode == svc::kWXSuccess ? "pay_wechat_success" : "pay_wechat_error");
}

// ---------------------------------------------------------------- IM events

void AppDelegate::didLoginFromOtherDevice() {
  GlobalUtils::showMessage("当前账号在其它设备登录");
  ns::NotificationCenter::defaultCenter().post(kLoginFromOtherDeviceNotification);
}

void AppDelegate::didRemovedFromServer() {
  GlobalUtils::showMessage("当前账号已经被从服务器端删除");
  ns::NotificationCenter::defaultCenter().post(kRemovedFromServerNotification);
}

void AppDelegate::didReceiveLeavedGroup(const std::shared_ptr<QXGroup>& group, int32_t) {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  // Posted with a delay on the main queue. The task holds the group strongly, so its id can still
  // be read then, but it does nothing if the delegate is gone.
  dispatch::Queue::main().after(secs(kLeavedGroupDelay), [weak, group] {
    if (auto self = weak.lock()) self->postNotificationRemovedFromGroup(group);
  });
}

void AppDelegate::postNotificationRemovedFromGroup(const std::shared_ptr<QXGroup>& group) {
  // A null group or one without an id still posts the notification, with a null object, so
  // observers must accept that.
  const auto groupId = group ? group->groupId() : std::nullopt;
  ns::Value object = groupId ? ns::Value(*groupId) : ns::Value();
  ns::NotificationCenter::defaultCenter().post(kRemovedFromGroupNotification, object);
}
