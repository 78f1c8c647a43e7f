#pragma once
// Linking a child after a code sign-in that found none bound to the phone:
// bind an existing pupil account by number or phone and password, register a
// new pupil, or create the parent account without a child and enter the app.

#include <memory>
#include <string>

#include "app/TBaseViewController.h"
#include "kit/Additions/NotificationAdditions.h"

class PLNLeftIconLogView;

class AddChildChannelCViewController : public TBaseViewController,
                                       public ov::NotificationObserver {
 public:
  static constexpr const char* kVerifyPath = "parent/verifypassword.vpage";
  static constexpr const char* kRegisterPath = "parent/register.vpage";
  static constexpr const char* kBindTitle = "绑定已有学生号";
  static constexpr const char* kRegisterTitle = "绑定新学生号";
  static constexpr const char* kDirectTitle = "没有Orvanta学生号，直接登录";

  ~AddChildChannelCViewController() override;

  std::shared_ptr<PLNLeftIconLogView> nameField;
  std::shared_ptr<PLNLeftIconLogView> pswField;
  std::string loginMobile;
  bool isFromInnerApp = false;

  void viewDidLoad() override;
  void steupUI();
  void addChildAction();
  void registerStudentAction() override;
  void registerAccountChannelC();
  void handleNotification(const ns::Notification& notification) override;

 private:
  // Whether this screen is the top of its navigation stack (a second tap
  // during a push starts nothing).
  bool isTopScreen() const;
};
