#pragma once
// The tip after a newly registered pupil already joined a class: names the
// child and the class and offers to open the student app (or its download
// page when it is missing). Presented in its own navigation stack.

#include <memory>
#include <string>

#include "app/TBaseViewController.h"

namespace ui {
class Button;
class Label;
}  // namespace ui

class HasClazzViewController : public TBaseViewController {
 public:
  // The student app's link (scheme://student?from=OrvantaParent&type=home)
  // and download page come from LocalGlobalUtils' settings.
  static std::string studentAppUrl();
  // Installs the frame's entry that builds this screen for the base screen's
  // joined-class check.
  static void installFrameLink();

  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::Button> useButton;
  std::shared_ptr<ui::Button> closeButton;

  void viewDidLoad() override;
  void steupUI();
  void closeAction();
  void immediatelyUseAction();
  void openStudentClient();

 private:
  void dismissTip();
};
