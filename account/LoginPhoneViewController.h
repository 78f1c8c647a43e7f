#pragma once
// Verify-and-sign-in for a parent whose account already has a bound phone:
// the SMS request names the account by its id ("pid") and carries no phone;
// a correct code signs the parent in.

#include "account/BindPhoneViewController.h"

class LoginPhoneViewController : public BindPhoneViewController {
 public:
  static constexpr const char* kLoginSmsPath = "user/parent/login/verifycode/get.vpage";
  static constexpr const char* kLoginPath = "parent/verifycode.vpage";

  void viewDidLoad() override;
  void steupUI() override;
  void getSmsCodeAction() override;
  void nextAction() override;
};
