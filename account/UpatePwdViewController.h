#pragma once
// Sets a new password after the recovery SMS step and signs in with it.

#include <cstdint>
#include <memory>
#include <string>

#include "app/TBaseViewController.h"

class UpatePwdViewController : public TBaseViewController {
 public:
  static constexpr const char* kUpdatePath = "user/password/update.vpage";
  static constexpr const char* kLoginPath = "parent/verifypassword.vpage";

  std::shared_ptr<ui::TextField> newsPwdField;
  std::shared_ptr<ui::TextField> surePwdField;
  std::string mobile;
  // The recovery code as a number.
  int32_t code = 0;
  // The recovery code as typed. Sent in place of `code` when set, so a code
  // with leading zeros reaches the server whole.
  std::string codeText;

  void viewDidLoad() override;
  void steupUI();
  void loginAction();
  void bgAction();
  bool textFieldShouldEndEditing(ui::TextField&) override { return true; }
  bool textFieldShouldReturn(ui::TextField& field) override;
};
