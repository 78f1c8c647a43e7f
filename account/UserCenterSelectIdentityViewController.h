#pragma once
// Binds the chosen call name to a child from the personal centre: either a
// child already linked (selectType 0, switch) or one just added (any other
// value).

#include <cstdint>
#include <memory>

#include "account/SelectIdentityViewController.h"

class ChildrenModel;

class UserCenterSelectIdentityViewController : public SelectIdentityViewController {
 public:
  static constexpr const char* kBindPath = "parent/identity/bindcallname.vpage";
  static constexpr const char* kBindingText = "正在绑定";

  int64_t selectType = 0;
  std::shared_ptr<ChildrenModel> childrenModel;

  void viewDidLoad() override;
  void nextAction() override;

 private:
  void handleBound(const ns::Value& reply);
};
