#pragma once
// The "关于我们" page: the logo, the version line, the service phone (a tap
// asks the system to call it) and the copyright picture at the bottom.

#include <memory>
#include <string>

#include "app/TBaseViewController.h"

namespace ui {
class Button;
class Label;
}  // namespace ui

class AboutUsViewController : public TBaseViewController {
 public:
  static constexpr const char* kTitle = "关于我们";
  static constexpr const char* kVersionPrefix = "OrvantaPellucina V";
  static constexpr const char* kContactTitle = "联系我们";
  static constexpr const char* kCallScheme = "telprompt://";

  std::shared_ptr<ui::Label> versionLabel;
  std::shared_ptr<ui::Button> phoneButton;

  void viewDidLoad() override;
  void steupUI();
  // Opens "telprompt://" + the service phone's digits; the answer is not read.
  void callAction();
  // The version line for the bundle's build version ("" when it has none).
  static std::string versionText();
};
