#pragma once
// Last registration step: sends the SMS code on opening, creates the pupil
// account with the typed code, joins the chosen class when that has not
// happened yet, and hands the result to the host through the handle.

#include <memory>
#include <string>

#include "account/register/OVRegisterBaseController.h"
#include "account/register/RegisterStepViews.h"

namespace ui {
class Label;
class TextField;
}  // namespace ui
class OVRegisterBtn;

class OVRegisterCheckIdentifyingCode : public OVRegisterBaseController {
 public:
  ~OVRegisterCheckIdentifyingCode() override;

  void viewDidLoad() override;
  void viewDidDisappear(bool animated) override;
  void setupUI();
  void sendCodeWithUrl(const std::string& url);
  void resendBtnClick(const void* sender);
  void nextBtnClick(const void* sender);
  void registerCheck();
  void joinClass();
  void knowAction();
  void skipPage();

  std::string sendCodeUrl() const;

  std::string phoneStr;
  std::string pswStr;
  std::string userRelName;
  std::string teacher_id;
  std::string clazz_id;
  bool haveAddedClazz = false;
  bool isBindedParent = false;

  std::string userId;
  std::string sessionKey;
  std::weak_ptr<ov::regsteps::StepDialog> pop;

  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::Label> detailLabel;
  std::shared_ptr<ui::Label> tipLabel;
  std::shared_ptr<ui::TextField> identifyingCodeField;
  std::shared_ptr<OVRegisterBtn> resendBtn;
  std::shared_ptr<OVRegisterBtn> nextBtn;

 private:
  void stopCountDown();
};
