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
  // The student app's URL scheme and download page (settings of this app
  // with these defaults).
  static constexpr const char* kDefaultStudentScheme = "orvantastudent";
  static constexpr const char* kDefaultDownloadUrl = "https://www.orvanta.com/download/student";
  static constexpr const char* kOpenText = "即将打开Orvanta学生端APP完成作业";
  static constexpr const char* kInstallText = "请先安装Orvanta学生端APP";

  static void setStudentScheme(const std::string& scheme);
  static void setDownloadUrl(const std::string& url);
  // scheme://student?from=OrvantaParent&type=home
  static std::string studentAppUrl();
  static std::string downloadUrl();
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
