#pragma once
// The first step of the pupil registration: the pupil enters the number the
// teacher gave out; the step looks up the teacher's classes and goes on to
// the class list when one of them is of a school level the host supports.
// Built by the registration handle on demand.

#include <memory>

#include "account/register/OVRegisterBaseController.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/TextField.h"

namespace ui {
class Label;
}
class OVRegisterBtn;

class OVRegisterFindTeacherController : public OVRegisterBaseController,
                                        public ui::TextFieldDelegate {
 public:
  void viewDidLoad() override;

  void nextBtnClick(const void* sender);
  void handleWithRequestResult(const ns::Value& reply);
  // Pops, which leaves the registration, and makes the handle forget this screen.
  void actionBack(const void* sender) override;
  using OVRegisterBaseController::actionBack;

  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::Label> detailLabel;
  std::shared_ptr<ui::TextField> teacherNumberField;
  std::shared_ptr<OVRegisterBtn> nextBtn;
};
