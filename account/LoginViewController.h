#pragma once
// The parent's login screen, root of the login stack: phone, SMS code,
// "登录". The login reply's "register_next_step_type" picks the next step:
// 0 signed in, 1 identity to choose, 2 child to bind, 10 parent account to
// register, anything else nothing. With isFromInnerApp (the in-app variant)
// the sign-in roads pop back instead of showing the tab bar.

#include <cstdint>
#include <memory>
#include <string>

#include "app/TBaseViewController.h"
#include "kit/Additions/NotificationAdditions.h"
#include "platform/foundation/Value.h"

namespace ui {
class Button;
class ImageView;
}  // namespace ui
class PLNLeftIconLogView;

class LoginViewController : public TBaseViewController, public ov::NotificationObserver {
 public:
  static constexpr const char* kTitle = "登录";
  static constexpr const char* kNoLoginTitle = "暂不登录，先看看";
  static constexpr const char* kEnterAccount = "请输入学号/手机号";
  static constexpr const char* kEnterSmsCode = "请输入短信验证码";
  static constexpr const char* kLoading = "加载中...";
  static constexpr const char* kSmsPath = "user/login/verifycode/get.vpage";
  static constexpr const char* kLoginPath = "parent/verify_code_channel_c.vpage";
  static constexpr const char* kRegisterPath = "parent/register.vpage";

  std::shared_ptr<PLNLeftIconLogView> nameField;
  std::shared_ptr<PLNLeftIconLogView> codeField;
  std::shared_ptr<ui::Button> getSmsBtn;
  // The countdown uses the base screen's `timer`.
  int64_t totalNum = 0;
  std::shared_ptr<ui::Button> noLoginBtn;
  std::shared_ptr<ui::ImageView> logoImageView;
  std::shared_ptr<ui::View> loginBoxView;
  bool isFromInnerApp = false;

  ~LoginViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  virtual void steupUI();

  void getSmsCodeAction();
  bool checkPhoneNumberAction();
  void createTime();
  void timerFired();
  void logAction();
  void registerAccountChannelC();
  void noLoginAction();
  bool checkVerifyCodeInputAction();
  void bgAction();

  void handleNotification(const ns::Notification& notification) override;
  bool textFieldShouldReturn(ui::TextField& field) override;
  bool textFieldShouldEndEditing(ui::TextField&) override { return true; }

 private:
  void handleLoginReply(const ns::Value& reply);
  std::weak_ptr<LoginViewController> weakSelf();
};
