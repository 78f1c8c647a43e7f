#pragma once
// The common base of the app's full screens. Every screen derived from it gets
// the background, the coloured strip behind the transparent navigation bar,
// a white title label, the arrow-only back button, a network check 2.0 s
// after its view loads, the joined-class tip after a pupil registration,
// HUD dismissal on the back button, Return closing the keyboard of fields it
// is delegate of, link sharing, the in-app login screen and the entry to the
// pupil registration module.
//
// Screens must be owned by a shared_ptr (as every controller is) for the
// delayed network check and the weak callbacks to find them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/services/ShareKit.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"

namespace ui {
class ImageView;
class Label;
class ScrollView;
}  // namespace ui
namespace dispatch {
class Timer;
}
class OVRegisterHandle;
class QDLoadingView;

// User defaults flag set after a pupil account was registered; the joined-class
// check clears it.
inline constexpr const char* kIsFromStuRegiterKey = "isFromStuRegiter";
// User defaults address of a local registration server (read only).
inline constexpr const char* kLocalRequestUrlKey = "localRequestUrl";
// The environment this build talks to.
inline constexpr const char* kBuildEnvironmentName = "prod";

class TBaseViewController : public ui::ViewController,
                            public ui::TextFieldDelegate,
                            public svc::ShareSheetDelegate {
 public:
  static constexpr double kNavViewHeight = 64;
  static constexpr double kNetworkCheckDelay = 2.0;
  static constexpr const char* kNavColor = "5a70d6";
  static constexpr const char* kNoNetworkMessage = "网络连接失败，请检查您的网络连接。";

  TBaseViewController();
  ~TBaseViewController() override;

  std::shared_ptr<ui::ImageView> imageBg;
  std::shared_ptr<ui::View> navView;
  std::shared_ptr<ui::Label> norTitleLabel;
  // Sign-in state at the last viewWillAppear (0, 1 or 2 as FrameLinks::loginStatus).
  uint64_t baseLoginStatus = 2;
  std::shared_ptr<OVRegisterHandle> handle;
  // Installed by subclasses that show a loading view; the base never uses it.
  std::shared_ptr<QDLoadingView> loadingView;
  int32_t bgViewType = 0;
  std::shared_ptr<ui::ScrollView> scrollView;
  std::shared_ptr<dispatch::Timer> timer;
  double cfTimer = 0;
  bool bDontAddTimer = false;
  // Set by a screen that must be left only through its back button (whose
  // hook does its clean-up): the navigation controller keeps swipe-back off.
  bool keepsSwipeBackOff = false;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void didReceiveMemoryWarning() override;
  // Only the title label shows the text; the controller's own title stays unset.
  void setTitle(const std::string& title) override;

  void createNavigetion();
  void hiddenNavigetion();
  void showNavigetion();
  void leftBarHidden(bool hidden);
  // The no-network error HUD when the network kind is 0.
  virtual void checkNetWork();
  // Dismisses every HUD, then lets the pop happen.
  bool navigationShouldPopOnBackButton() override;
  bool textFieldShouldReturn(ui::TextField& field) override;
  // This screen as a text-field delegate (for fields whose Return closes the keyboard).
  std::shared_ptr<ui::TextFieldDelegate> textFieldDelegate();

  // Channel 0 WeChat chat, 1 moments, 2 Qzone, 3 QQ (posted directly); 4 and
  // above present the share sheet.
  virtual void shareInfo(const std::string& url,
                         const std::string& content,
                         const std::string& title,
                         int64_t channel);
  // A direct post (channels 0 to 3) has ended.
  virtual void directShareFinished(int64_t channel, const svc::ShareResponse& response);
  void didFinishShare(const svc::ShareResponse& response) override;
  void didSelectSharePlatform(const std::string& platform, svc::ShareData& data) override;

  void goToLoginVC(const std::string& subTitle);
  virtual void registerStudentAction();
  void hasClazzTips();

  // The platforms of a share channel (empty for an unknown channel).
  static std::vector<std::string> sharePlatformsForChannel(int64_t channel);
  // The registration module's environment type and signing salt for a build
  // environment name: "staging" 1, "test" 0, anything else 2.
  struct RegisterEnvironment {
    int32_t type;
    std::string secretKey;
  };
  static RegisterEnvironment registerEnvironmentFor(const std::string& environmentName);

 private:
  std::string className_;
};
