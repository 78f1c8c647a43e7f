/*
 * Has a code sent to the phone as soon as the screen loads, registers the account with the code
 * typed in, joins the class if that is still needed and hands the result to the register block.
 * registerCheck must succeed first, because it stores the userId and sessionKey that joinClass and
 * skipPage read. Once the account exists, a failed join does not stop the flow: it also ends in
 * skipPage. The resend button's countdown is started by a successful send and stopped when the
 * screen leaves the stack.
 */
#include "account/register/OVRegisterCheckIdentifyingCode.h"

#include <algorithm>

#include "account/register/OVRegisterBtn.h"
#include "account/register/OVRegisterHUD.h"
#include "account/register/OVRegisterHandle.h"
#include "account/register/OVRegisterNetworkManager.h"
#include "account/register/OVRegisterResult.h"
#include "kit/Additions/DeviceAdditions.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/View.h"

namespace {
std::shared_ptr<OVRegisterCheckIdentifyingCode> lockCheckCode(const std::weak_ptr<ui::ViewController>& w) {
  return std::static_pointer_cast<OVRegisterCheckIdentifyingCode>(w.lock());
}
// The resend button shows 60 down to 01 and is enabled again on the 60th tick.
constexpr uint64_t kResendSeconds = 60;

// A 64-bit integer from a number or numeric text; -1 for nil, NSNull or
// anything else.
int64_t integerOrMinusOne(const ns::Value& v) {
  if (v.isNumber() || v.isString())
    return v.longLongValue();
  return -1;
}
}  // namespace

// Covers a screen that is destroyed while its countdown is still running.
OVRegisterCheckIdentifyingCode::~OVRegisterCheckIdentifyingCode() { stopCountDown(); }

std::string OVRegisterCheckIdentifyingCode::sendCodeUrl() const {
  return OVRegisterHandle::sharedRegisterHandle()->apiUrl("user/register/verifycode/get.api");
}

void OVRegisterCheckIdentifyingCode::viewDidLoad() {
  OVRegisterBaseController::viewDidLoad();
  setupUI();
  // Must follow setupUI, because the reply handlers write to resendBtn and tipLabel.
  sendCodeWithUrl(sendCodeUrl());
  OVRegisterHandle::sharedRegisterHandle()->reportClick("page_verify_code");
}

void OVRegisterCheckIdentifyingCode::viewDidDisappear(bool animated) {
  OVRegisterBaseController::viewDidDisappear(animated);
  // The countdown stops once the screen has left the navigation stack. A
  // screen being popped is still the navigation controller's child here, so
  // the stack itself is what tells.
  auto nav = navigationController();
  if (!nav) {
    stopCountDown();
    return;
  }
  const auto& stack = nav->viewControllers();
  // A screen pushed on top leaves this one in the stack, so the countdown goes on and is still
  // right when the user comes back.
  if (std::none_of(stack.begin(), stack.end(), [this](const auto& vc) { return vc.get() == this; }))
    stopCountDown();
}

void OVRegisterCheckIdentifyingCode::stopCountDown() {
  // resendBtn is null if the view was never loaded, and the destructor comes through here too.
  if (resendBtn && !resendBtn->isEnabled()) {
    // Cleared so that no rest of the old count is left for the next time the button is disabled.
    resendBtn->countDown = 0;
    resendBtn->setEnabled(true);
  }
}

void OVRegisterCheckIdentifyingCode::setupUI() {
  auto root = view();
  titleLabel = ov::regsteps::titleLabel("验证码");
  detailLabel = ov::regsteps::detailLabel("请输入手机接收到的验证码");
  identifyingCodeField = ov::regsteps::textField("请输入验证码");
  identifyingCodeField->keyboardType = ui::KeyboardType::NumberPad;
  ov::regsteps::Stack stack(root);
  stack.add(titleLabel, 80, 25);
  stack.add(detailLabel, 15, 14);
  stack.add(identifyingCodeField, 25, 44);

  const double width = root->bounds().size.width;
  const double rowTop = stack.bottom() + 15;
  resendBtn = ov::regsteps::nextButton("重新发送");
  resendBtn->titleLabel()->setFont(ui::Font::systemFontOfSize(15));
  resendBtn->setFrame({width - 15 - 100, rowTop, 100, 39});
  onTap(*resendBtn, &OVRegisterCheckIdentifyingCode::resendBtnClick);
  root->addSubview(resendBtn);

  tipLabel = ov::regsteps::detailLabel("验证码发送中...");
  tipLabel->setTextAlignment(ui::TextAlignment::Left);
  tipLabel->setNumberOfLines(2);
  // The tip fills the space left of the button with a gap of 10. On a view 375 wide the button
  // starts at 260, so the tip is 260 - 10 - 15 = 235 wide and ends at 250.
  tipLabel->setFrame({15, rowTop, resendBtn->frame().minX() - 10 - 15, 39});
  root->addSubview(tipLabel);

  nextBtn = ov::regsteps::nextButton("下一步");
  nextBtn->setFrame({15, resendBtn->frame().maxY() + 15, width - 30, 44});
  onTap(*nextBtn, &OVRegisterCheckIdentifyingCode::nextBtnClick);
  root->addSubview(nextBtn);
}

// Used for both the first send and each resend. The button is not touched until the reply comes,
// so the countdown starts only after the server has accepted the request.
void OVRegisterCheckIdentifyingCode::sendCodeWithUrl(const std::string& url) {
  ns::Value params = ns::Value::dict({{"user_code", phoneStr},
                                      {"user_type", "3"},
                                      {"imei", ov::device::getDeviceIMei()}});
  // The teacher is optional here and is left out of the request when unknown.
  if (!teacher_id.empty())
    params.set("teacher_id", teacher_id);
  OVRegisterHUD::showLoadingWithMsg("加载中...", view());
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  OVRegisterNetworkManager::httpPostNetWorkRequset(
      url, params, ns::Value(),
      [weak](const ns::Value&) {
        auto s = lockCheckCode(weak);
        if (!s)
          return;
        // The count has to be set before disabling, since setEnabled reads it to decide whether to
        // start the timer.
        s->resendBtn->countDown = kResendSeconds;
        s->resendBtn->setEnabled(false);
        OVRegisterHUD::dismissHUDFromView(s->view());
        OVRegisterHUD::showMessage("发送成功");
        s->tipLabel->setText("验证码已发送至手机:\t" + s->phoneStr);
      },
      [weak](int64_t, const ns::Error&, const std::string& message) {
        auto s = lockCheckCode(weak);
        if (!s)
          return;
        OVRegisterHUD::dismissHUDFromView(s->view());
        OVRegisterHUD::showErrorMsg(message);
        // With the count at 0 and the button enabled, the user can try again at once instead of
        // waiting.
        s->resendBtn->countDown = 0;
        s->resendBtn->setEnabled(true);
        s->tipLabel->setText("没有收到验证码，点击重试获取");
      });
}

void OVRegisterCheckIdentifyingCode::resendBtnClick(const void*) {
  view()->endEditing(true);
  sendCodeWithUrl(sendCodeUrl());
}

void OVRegisterCheckIdentifyingCode::nextBtnClick(const void*) {
  view()->endEditing(true);
  // Only an empty code is refused locally; whether the code is right is for the server to decide.
  if (identifyingCodeField->text().empty()) {
    OVRegisterHUD::showMessage("请输入验证码");
    return;
  }
  registerCheck();
}

void OVRegisterCheckIdentifyingCode::registerCheck() {
  ns::Value params = ns::Value::dict({{"user_type", "3"},
                                      {"user_code", phoneStr},
                                      {"nick_name", ""},
                                      {"real_name", userRelName},
                                      {"verify_code", identifyingCodeField->text()},
                                      {"passwd", pswStr},
                                      {"avatar_dat", ""},
                                      {"invitor_id", ""}});
  // The class is optional: without clazz_id the account is registered alone and the join below is
  // skipped.
  if (!clazz_id.empty())
    params.set("clazz_id", clazz_id);
  OVRegisterHUD::showLoadingWithMsg("加载中...", view());
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  OVRegisterNetworkManager::httpPostNetWorkRequset(
      OVRegisterHandle::sharedRegisterHandle()->apiUrl("user/register.api"), params, ns::Value(),
      [weak](const ns::Value& reply) {
        auto s = lockCheckCode(weak);
        if (!s)
          return;
        OVRegisterHUD::dismissHUDFromView(s->view());
        // A missing or non-numeric kind of user_id, such as null, gives -1, and the number read
        // from the phone text then serves as the id. It needs 64 bits, as an 11-digit phone number
        // does not fit in 32.
        int64_t id = integerOrMinusOne(reply["user_id"]);
        if (id == -1)
          id = ns::textLongLongValue(s->phoneStr);
        s->userId = std::to_string(id);
        const ns::Value& key = reply["session_key"];
        // Anything other than a number or text becomes an empty key, so joinClass and the result
        // never get a null.
        s->sessionKey = key.isNumber() || key.isString() ? key.stringValue() : "";
        OVRegisterHandle::sharedRegisterHandle()->reportClick("register_success");
        // Joining needs both ids and a pupil not yet in the class. haveAddedClazz is already true
        // when the name step found the name in the class without a login, and the join request is
        // then skipped.
        if (!s->teacher_id.empty() && !s->clazz_id.empty() && !s->haveAddedClazz)
          s->joinClass();
        else
          s->skipPage();
      },
      hideLoadingAndShowError());
}

void OVRegisterCheckIdentifyingCode::joinClass() {
  OVRegisterHUD::showLoadingWithMsg("正在加入班级~", view());
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // The request carries the session key from the registration reply, which is why this can run
  // only after registerCheck has succeeded.
  OVRegisterNetworkManager::httpPostNetWorkRequset(
      OVRegisterHandle::sharedRegisterHandle()->apiUrl("student/clazz/joinsystemclazz.vpage"),
      ns::Value::dict(
          {{"teacher_id", teacher_id}, {"clazz_id", clazz_id}, {"session_key", sessionKey}}),
      ns::Value(),
      [weak](const ns::Value&) {
        auto s = lockCheckCode(weak);
        if (!s)
          return;
        OVRegisterHUD::dismissHUDFromView(s->view());
        // Set only on success and before skipPage, which copies it into the result; after a failed
        // join hasClazz stays false.
        s->haveAddedClazz = true;
        OVRegisterHandle::sharedRegisterHandle()->reportClick("register_add_class_success");
        s->skipPage();
      },
      [weak](int64_t, const ns::Error&, const std::string& message) {
        auto s = lockCheckCode(weak);
        if (!s)
          return;
        OVRegisterHUD::dismissHUDFromView(s->view());
        // The account already exists at this point, so the dialog offers a single button that
        // confirms and moves on rather than a way back.
        s->pop = ov::regsteps::StepDialog::show("加入班级异常", "\n" + message, {"我知道了"},
                                               [weak](int64_t) {
                                                 if (auto me = lockCheckCode(weak))
                                                   me->knowAction();
                                               });
      });
}

void OVRegisterCheckIdentifyingCode::knowAction() {
  // The dialog is held weakly and may already be gone.
  if (auto p = pop.lock())
    p->hide();
  skipPage();
}

// The end of every successful registration, with or without a class. The register block decides
// what comes next; if none is set, this returns and the screen stays as it is.
void OVRegisterCheckIdentifyingCode::skipPage() {
  auto handle = OVRegisterHandle::sharedRegisterHandle();
  if (!handle->registerBlock())
    return;
  OVRegisterResult result;
  result.userId = userId;
  result.userMobile = phoneStr;
  result.password = pswStr;
  result.sessionKey = sessionKey;
  result.hasClazz = haveAddedClazz;
  result.isBindedParent = isBindedParent;
  handle->registerBlock()(result);
}
