#pragma once
// Second registration step: shows the school and teacher found, lets the
// pupil pick one of the teacher's classes in the class picker, confirms it
// and goes on to the student name step with the teacher and class ids.

#include <memory>
#include <optional>

#include "account/register/OVRegisterBaseController.h"
#include "account/register/RegisterStepViews.h"
#include "platform/uikit/IndexPath.h"
#include "platform/uikit/TextField.h"

namespace ui {
class Button;
class Label;
}  // namespace ui
class OVRegisterBtn;
class OVRegisterClazz;
class OVRegisterClazzList;
class OVRegisterClazzActionSheet;

class OVRegisterClazzListController : public OVRegisterBaseController,
                                      public ui::TextFieldDelegate {
 public:
  void viewDidLoad() override;

  // Opens the class picker and refuses the keyboard.
  bool textFieldShouldBeginEditing(ui::TextField&) override;
  void nextBtnClick(const void* sender);
  void secondConfirm();
  void secondConfirm(const void* sender);
  void jumpToAddUserInfoWithClazzID(const OVRegisterClazz& clazz);
  void noClazzBtnClick(const void* sender);

  std::shared_ptr<OVRegisterClazzList> clazzList;
  std::optional<ui::IndexPath> selectIndexPath;

  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::Label> schoolLabel;
  std::shared_ptr<ui::Label> clazzLabel;
  std::shared_ptr<ui::TextField> clazzListField;
  std::shared_ptr<ui::Button> noClazzBtn;
  std::shared_ptr<OVRegisterBtn> nextBtn;
  std::weak_ptr<ov::regsteps::StepDialog> pop;
  // The picker while it is open.
  std::weak_ptr<OVRegisterClazzActionSheet> sheet;

 private:
  std::shared_ptr<OVRegisterClazz> pickedClazz() const;
};
