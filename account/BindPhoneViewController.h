#pragma once
// Binds a phone to the parent account before a sign-in completes, for an
// account that already has a number: the parent asks for a code for it and
// confirms, which binds and signs in at once. BindOtherPhoneViewController
// is the variant where the parent types the number to bind.

#include <cstdint>

#include "account/BasePhoneCodeViewController.h"

class BindPhoneViewController : public BasePhoneCodeViewController {
 public:
  static constexpr const char* kSmsPath = "user/moblie/parent/identity/bindMoblie.vpage";
  static constexpr const char* kBindPath = "parent/verifyandbindandlogin.vpage";

  int64_t student_id = 0;
  // 0 when the identity reply gave none.
  int64_t parent_id = 0;
  bool isFromInnerApp = false;

  void viewDidLoad() override;
  void steupUI() override;
  void getSmsCodeAction() override;
  void nextAction() override;
  void bindOtherPhoneAction() override;

 protected:
  // "" when the account's number is known (the server uses it), else the typed one.
  std::string mobileParam() const;
  // The finished sign-in: session, current child by student_id, then the tab
  // bar, or inside the app a pop to the root and the two notifications.
  void finishSignIn(const ns::Value& reply);
};
