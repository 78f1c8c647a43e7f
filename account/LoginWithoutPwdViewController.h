#pragma once
// Password-free sign-in of a parent with a bound phone: phone, SMS code,
// "下一步". The server may ask for the identity step first.

#include "account/BasePhoneCodeViewController.h"

class LoginWithoutPwdViewController : public BasePhoneCodeViewController {
 public:
  static constexpr const char* kSmsPath = "user/login/verifycode/get.vpage";
  static constexpr const char* kLoginPath = "parent/verifycode.vpage";

  void viewDidLoad() override;
  void steupUI() override;
  void getSmsCodeAction() override;
  void nextAction() override;
};
