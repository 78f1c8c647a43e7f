#pragma once
// The personal centre's add-child screen: link an existing pupil account by
// student number and password, or register a new pupil and add it.

#include <memory>

#include "app/TBaseViewController.h"

class PLNLeftIconLogView;

// Posted (no object) after a child was added without an identity step.
inline constexpr const char* kNotiAddChild = "KNotiAddChild";

class AddChildViewController : public TBaseViewController {
 public:
  static constexpr const char* kAddPath = "parent/addchild.vpage";
  static constexpr const char* kTitle = "添加孩子";
  static constexpr const char* kAddTitle = "添加已有学生账号";
  static constexpr const char* kRegisterTitle = "注册并添加新账号";

  std::shared_ptr<PLNLeftIconLogView> nameField;
  std::shared_ptr<PLNLeftIconLogView> pswField;

  void viewDidLoad() override;
  void setupUI();
  void addChild();
  void registerStudentAction() override;
  void bgAction();
  bool textFieldShouldReturn(ui::TextField& field) override;
};
