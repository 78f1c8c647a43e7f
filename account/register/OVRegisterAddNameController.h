#pragma once
// Third registration step: the pupil's real name (Chinese characters only,
// at least two), checked against the chosen class for a pupil of the same
// name before the phone step.

#include <memory>
#include <string>

#include "account/register/OVRegisterBaseController.h"
#include "account/register/RegisterStepViews.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/TextField.h"

namespace ui {
class Label;
}
class OVRegisterBtn;

class OVRegisterAddNameController : public OVRegisterBaseController,
                                    public ui::TextFieldDelegate {
 public:
  void viewDidLoad() override;

  void nextBtnClick(const void* sender);
  void registerAddName();
  void showPopViewWithResult(const ns::Value& reply);
  void changeName();
  void goToLogin();
  void jumpToAddPhone();

  // The toast text of the first local check the name fails; "" when it passes.
  static std::string localCheckMessage(const std::string& name);

  std::string teacher_id;
  std::string clazz_id;
  bool haveAddedClazz = false;
  ns::Value requestData;

  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::Label> detailLabel;
  std::shared_ptr<ui::Label> tipsLabel;
  std::shared_ptr<ui::TextField> nameField;
  std::shared_ptr<OVRegisterBtn> nextBtn;
  std::weak_ptr<ov::regsteps::StepDialog> pop;
};
