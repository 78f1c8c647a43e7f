#pragma once
// The application delegate: the start-up order of every service, the two root
// switches (showLogController back to login, ending the IM login too;
// showTabController into the tab bar), the user-info fetch after entering the tab bar, lifecycle, push and
// open-URL routing, and the IM client's account and group events. One
// instance, installed as ui::Application's delegate; main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "im/client/QXClient.h"
#include "platform/foundation/Value.h"
#include "platform/services/WeChatApi.h"
#include "platform/uikit/Application.h"

namespace dispatch {
class Timer;
}
namespace ui {
class Window;
class NavigationController;
}  // namespace ui
class SuperTabBarController;
class OVSplashView;
class QDGuideView;

// Launch option keys.
inline constexpr const char* kLaunchOptionsRemoteNotificationKey =
    "UIApplicationLaunchOptionsRemoteNotificationKey";
inline constexpr const char* kLaunchOptionsSourceApplicationKey =
    "UIApplicationLaunchOptionsSourceApplicationKey";
// Notifications the delegate posts.
inline constexpr const char* kOrderPayNotification = "ORDER_PAY_NOTIFICATION";
inline constexpr const char* kLoginFromOtherDeviceNotification = "loginFromOtherDevice";
inline constexpr const char* kRemovedFromServerNotification = "removedFromServer";
inline constexpr const char* kRemovedFromGroupNotification = "removedFromGroup";
// The first-launch flag.
inline constexpr const char* kIsSecComeKey = "isSecCome";

class AppDelegate : public ui::ApplicationDelegate,
                    public QXClientDelegate,
                    public QXGroupManagerDelegate,
                    public svc::WeChatApiDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
 public:
  // Milliseconds in the background after which a new analytics session starts.
  static constexpr int64_t kSessionRenewMillis = 600000;
  static constexpr double kPushRouteDelay = 1.0;
  static constexpr double kLeavedGroupDelay = 5.0;
  static constexpr double kLogUploadInterval = 1200;
  static constexpr int64_t kMaxAliasRetries = 2;

  // The shared application's delegate when it is an AppDelegate.
  static std::shared_ptr<AppDelegate> shared();

  std::shared_ptr<ui::Window> window;
  std::shared_ptr<SuperTabBarController> myTabBarController;
  std::shared_ptr<OVSplashView> splashView;
  // The first-launch guide once laid over the window (kept after it closes).
  std::shared_ptr<QDGuideView> guideView;
  bool isLoadUpdata = false;
  ns::Value alertDic;
  int32_t iRequestType = 0;
  int64_t setDeviceAliasFailNum = 0;

  // --- start-up ---
  bool didFinishLaunchingWithOptions(const ns::Value& launchOptions);
  void appDelegateConfig();
  void showTestMethod();
  void showLogButton();
  void quillonConfig();
  void showLogController();
  void showTabController();
  void getUserInfo();
  void hideQsvNewsTabbar();
  void upgradeEvent();
  void updataLog();
  void relUpdatalog();
  void getRapidAuditInfo();
  void showGuidPage();
  bool isShowGuidPage() const;
  // Lays the guide over the window (nothing in the app calls it). Without
  // pages, the bundle's "iphone5_1..3.png" ("iphone4_1..3.png" on a
  // 640 x 960 screen). Closing it keeps the first-launch flag and fades it
  // out (1.0 s, scaled 3 times) before removing it.
  void addGuidPage(const std::optional<std::vector<std::string>>& pages = std::nullopt);
  void splashScreen();

  // --- lifecycle ---
  void applicationDidEnterBackground(ui::Application& application) override;
  void applicationWillEnterForeground(ui::Application& application) override;

  // --- push ---
  void setPushOptions(const ns::Value& launchOptions);
  void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& deviceToken);
  void didReceiveRemoteNotification(const ns::Value& payload);
  // The form with a fetch-completion handler: routes by the application state.
  void didReceiveRemoteNotificationFetchCompletionHandler(const ns::Value& payload);
  // Codes: 1 background, 2 inactive (tapped), 3 active.
  void receivedRemoteBackAndForwardNew(const ns::Value& payload, int64_t code);
  void mangerPushNew(const ns::Value& payload);
  void pageSkip(const ns::Value& payload);
  void setDeviceAlias(const ns::Value& tags);
  void tagsAliasCallback(int64_t resCode, const std::optional<std::set<std::string>>& tags,
                         const std::string& alias);
  void setIconBadgeNum();

  // --- open URL ---
  bool handleOpenURL(const std::string& url);
  bool openURL(const std::string& url, const std::string& sourceApplication,
               const ns::Value& annotation);
  void onResp(const svc::BaseResp& resp) override;

  // --- IM client events ---
  void didLoginFromOtherDevice() override;
  void didRemovedFromServer() override;
  void didReceiveLeavedGroup(const std::shared_ptr<QXGroup>& group, int32_t reason) override;
  void postNotificationRemovedFromGroup(const std::shared_ptr<QXGroup>& group);

  // The navigation stack of the selected tab (null without a tab bar).
  std::shared_ptr<ui::NavigationController> selectedTabNavigation() const;
  // Installs the frame's hooks and links that lead to this delegate.
  void installHooks();

 private:
  std::shared_ptr<dispatch::Timer> logTimer_;
};
