#pragma once
// Fourth registration step: the phone the pupil account will sign in with
// and its password typed twice; the binding check decides between stopping,
// the already-bound screen and the SMS code step.

#include <memory>
#include <string>

#include "account/register/OVRegisterBaseController.h"
#include "platform/uikit/TextField.h"

namespace ui {
class Label;
}
class OVRegisterBtn;

class OVRegisterAddPhoneController : public OVRegisterBaseController,
                                     public ui::TextFieldDelegate {
 public:
  void viewDidLoad() override;
  void setupUI();
  void nextBtnClick(const void* sender);
  bool textFieldShouldChangeCharactersInRange(ui::TextField&, ui::Range,
                                              const std::string&) override {
    return true;
  }

  // The toast text of the first local check that fails; "" when all pass.
  static std::string localCheckMessage(const std::string& phone, const std::string& password,
                                       const std::string& confirmation);

  std::string teacher_id;
  std::string clazz_id;
  std::string userRelName;
  bool haveAddedClazz = false;

  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::Label> detailLabel;
  std::shared_ptr<ui::TextField> phoneField;
  std::shared_ptr<ui::TextField> pswField;
  std::shared_ptr<ui::TextField> pswConfirmField;
  std::shared_ptr<OVRegisterBtn> nextBtn;
};
