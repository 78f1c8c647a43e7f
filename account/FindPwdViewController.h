#pragma once
// Recovery of a child's forgotten password by the phone bound to the child:
// phone and SMS code, then the new password screen; a hotline for help by a
// person.

#include <memory>
#include <string>

#include "account/BasePhoneCodeViewController.h"

class FindPwdViewController : public BasePhoneCodeViewController {
 public:
  static constexpr const char* kSmsPath = "user/forgotpassword/verifycode/get.vpage";
  static constexpr const char* kCheckPath = "parent/forgotpassword/verifycode.vpage";
  // The service hotline the "人工找回密码" button dials.
  static constexpr const char* kHotline = "4000000000";

  std::shared_ptr<ui::Button> callButton;

  void viewDidLoad() override;
  void steupUI() override;
  void getSmsCodeAction() override;
  void nextAction() override;
  void callAction();
};
