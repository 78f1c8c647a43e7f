#pragma once
// Gives the current child's pupil account a new password: shows the child
// (picture, name, student number, 学豆 balance) and two password fields.
// The balance row starts as "正在获取学豆" and is either filled or removed.
// The header stacks the name, balance and student-number rows; the
// student-number row's bottom stands xuehaoLayout points above the header's
// bottom edge: 21 below the balance row while it shows, 49 after it is
// removed, which moves the number up into the balance's place.

#include <cstdint>
#include <memory>

#include "app/TBaseViewController.h"
#include "kit/Additions/NotificationAdditions.h"

namespace ui {
class Button;
class ImageView;
class Label;
class TextField;
}  // namespace ui

class ResetChildPwdController : public TBaseViewController, public ov::NotificationObserver {
 public:
  static constexpr const char* kTitle = "重置孩子密码";
  static constexpr const char* kIntegralPath = "parent/ucenter/getUserIntegral.vpage";
  static constexpr const char* kResetPath = "parent/ucenter/resetchildpwd.vpage";
  static constexpr double kBalanceShownOffset = 21;
  static constexpr double kBalanceRemovedOffset = 49;
  // The header (picture and the three rows of text) under the navigation bar.
  static constexpr double kHeaderY = 64;
  static constexpr double kHeaderHeight = 119;
  static constexpr double kRowHeight = 21;

  ~ResetChildPwdController() override;

  std::shared_ptr<ui::Button> userNameAndIconBtn;
  std::shared_ptr<ui::Label> userIdLabel;
  std::shared_ptr<ui::Label> xueDouLabel;
  std::shared_ptr<ui::Label> tipsLabel;
  std::shared_ptr<ui::TextField> pwdField;
  std::shared_ptr<ui::TextField> secondPwdField;
  std::shared_ptr<ui::ImageView> userIcon;
  std::shared_ptr<ui::Label> userName;
  std::shared_ptr<ui::Button> sendBtn;
  int64_t selectedId = 0;

  double xuehaoLayout() const { return xuehaoLayout_; }
  // Takes effect at the next layout pass, as a changed constraint does.
  void setXuehaoLayout(double constant);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void viewWillLayoutSubviews() override;
  void getUserIntegralWithUserId(int64_t userId);
  void sendBtnClick();
  void handleNotification(const ns::Notification& notification) override;
  void bgAction();

 private:
  void buildViews();
  double xuehaoLayout_ = kBalanceShownOffset;
};
