#pragma once
// The identity check of a signed-in parent whose current child has no call
// name yet (and after a password sign-in): "下一步" verifies the identity and
// leads on to the phone step.

#include <cstdint>

#include "account/SelectIdentityViewController.h"

class LoginSelectIdentityViewController : public SelectIdentityViewController {
 public:
  static constexpr const char* kVerifyPath = "parent/identity/verifyidentity.vpage";

  // 1 adding a child, 0 switching the call name (kept for openers that set
  // it; the verify step does not read it). student_id and
  // isUnbindStudentUser are the base's.
  int64_t selectType = 0;

  void viewDidLoad() override;
  void nextAction() override;
};
