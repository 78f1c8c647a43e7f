#pragma once
// The login screen pushed from inside the app when a guest reaches a feature
// that needs an account: a navigation bar, an optional subtitle saying why,
// no logo and no "暂不登录，先看看". Its creator sets isFromInnerApp, so the
// sign-in roads pop back within the current stack.

#include <memory>
#include <string>

#include "account/LoginViewController.h"

namespace ui {
class Label;
}

class InnerLoginViewController : public LoginViewController {
 public:
  static constexpr const char* kInnerTitle = "登录/注册";

  // Installs the frame's entry that builds this screen (subtitle given,
  // isFromInnerApp set) for TBaseViewController::goToLoginVC.
  static void installFrameLink();

  std::string subTitle;
  std::shared_ptr<ui::Label> subTitleLabel;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void steupUI() override;
};
