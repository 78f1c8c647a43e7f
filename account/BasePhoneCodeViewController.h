#pragma once
// The common screen of the account flows in which the parent types a phone
// number and an SMS code: the layout, the phone and code checks, the display
// of a phone number the account already has (read-only when masked with
// "*"), and the 119-second resend countdown of "获取验证码". It sends no
// request itself: subclasses send theirs from getSmsCodeAction and
// nextAction and call createTime when their SMS request succeeds.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/TBaseViewController.h"
#include "platform/foundation/Value.h"

namespace ui {
class Button;
class Label;
class TextField;
}  // namespace ui
class BaseButton;
class PLNLeftIconLogView;

class BasePhoneCodeViewController : public TBaseViewController {
 public:
  static constexpr int64_t kCountdownSeconds = 119;
  static constexpr const char* kGetCodeTitle = "获取验证码";
  // Disabled-state title while counting; "%ld" is the seconds left.
  static constexpr const char* kCountdownFormat = "%ld秒后重发";
  static constexpr const char* kEnterPhone = "请输入手机号";
  static constexpr const char* kWrongPhone = "输入正确手机号";
  static constexpr const char* kEnterCode = "请输入验证码";
  static constexpr const char* kBlue = "5a70d6";

  std::shared_ptr<PLNLeftIconLogView> phoneNumField;
  std::shared_ptr<ui::TextField> codeField;
  std::shared_ptr<ui::Button> getSmsBtn;
  std::shared_ptr<BaseButton> loginButton;
  // The countdown uses the base screen's `timer`.
  int64_t totalNum = 0;
  std::shared_ptr<ui::Label> tipsLabel;
  std::shared_ptr<ui::Label> descriptionLabel;
  // The number the account already has, as the server gave it (maybe masked).
  std::optional<std::string> binding_mobile;
  std::shared_ptr<ui::Button> bindOtherPhone;
  std::string real_name;
  // The chosen identity: "id" and "call_name".
  ns::Value callDict;

  ~BasePhoneCodeViewController() override;

  void viewDidLoad() override;
  virtual void steupUI();
  void setDefaultPhoneNumber(const std::optional<std::string>& number);
  // Error HUD and false on an empty or not 11-character phone.
  bool checkPhoneNumberAction();
  // Error HUD and false on an empty code.
  bool checkVerifyCodeInputAction();
  // Starts (or restarts) the countdown at 119.
  void createTime();
  void timerFired();
  virtual void getSmsCodeAction() {}
  virtual void nextAction() {}
  virtual void bindOtherPhoneAction() {}
  void bgAction();

  bool textFieldShouldEndEditing(ui::TextField&) override { return true; }
  bool textFieldShouldReturn(ui::TextField& field) override;

  // "%ld秒后重发" filled with `seconds`.
  static std::string countdownTitle(int64_t seconds);
  // One countdown tick on `button` with `secondsLeft` (before the decrement):
  // above 0 it shows the grey counting state, else the idle blue one. Answers
  // true when the count is over (the caller stops its timer).
  static bool showCountdownTick(ui::Button& button, int64_t secondsLeft);
  // Grey background, disabled: the start of a countdown.
  static void beginCountdown(ui::Button& button);
};
