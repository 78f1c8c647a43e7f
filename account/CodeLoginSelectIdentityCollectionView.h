#pragma once
// The identity step after a code sign-in: the parent chooses how the child
// calls them, and "下一步" binds the identity and signs in. Reply type 0
// finishes the sign-in, type 3 leads on to the phone step.

#include <string>

#include "account/SelectIdentityViewController.h"

class CodeLoginSelectIdentityCollectionView : public SelectIdentityViewController {
 public:
  static constexpr const char* kBindPath = "parent/bind_identity_and_login_channel_c.vpage";

  // student_id is the base's.
  std::string mobile;
  bool isFromInnerApp = false;

  void viewDidLoad() override;
  void nextAction() override;

 private:
  void handleBindReply(const ns::Value& reply);
};
