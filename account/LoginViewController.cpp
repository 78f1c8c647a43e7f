/*
 * Draws the phone-and-code form, requests the SMS code, submits the login and carries out the step
 * the server asks for. Control runs from getSmsCodeAction to the countdown, and from logAction to
 * handleLoginReply, which either finishes the sign-in, pushes a further screen or goes on to
 * registerAccountChannelC. Session and child data are written through SignInHandOver, not kept in
 * the screen. Requests hold the screen weakly, whereas a running countdown holds it strongly.
 */
#include "account/LoginViewController.h"

#include <algorithm>

#include "account/AddChildChannelCViewController.h"
#include "account/BasePhoneCodeViewController.h"
#include "account/CodeLoginSelectIdentityCollectionView.h"
#include "account/PLNLeftIconLogView.h"
#include "account/SignInHandOver.h"
#include "app/AppConfig.h"
#include "app/Common/BaseButton.h"
#include "app/Common/ViewCategory.h"
#include "app/GlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "kit/Additions/ColorAdditions.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "kit/Additions/ImageAdditions.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Utf16.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextField.h"

namespace {

using ov::color::hex;

}  // namespace

// viewWillAppear leaves the keyboard observers registered, so they are removed here at the latest,
// before the object they point to is gone.
LoginViewController::~LoginViewController() {
  unobserveAllNotifications();
  if (timer) timer->invalidate();
}

// Gives network callbacks a reference that does not prolong the screen's life. It needs the screen
// to be owned by a shared_ptr already, so it cannot be used in a constructor.
std::weak_ptr<LoginViewController> LoginViewController::weakSelf() {
  return std::static_pointer_cast<LoginViewController>(shared_from_this());
}

void LoginViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle("");
  view()->setBackgroundColor(ui::Color::whiteColor());
  // The call is virtual, so a derived login screen builds its own variant of the form at this
  // point.
  steupUI();
}

void LoginViewController::viewWillAppear(bool animated) {
  TBaseViewController::viewWillAppear(animated);
  ns::UserDefaults::standard()->setBool(false, kIsFromStuRegiterKey);
  ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
  // Registering again on every appearance must not deliver twice.
  unobserveNotification(ui::kKeyboardWillShowNotification);
  unobserveNotification(ui::kKeyboardWillHideNotification);
  observeNotification(ui::kKeyboardWillShowNotification);
  observeNotification(ui::kKeyboardWillHideNotification);
  hiddenNavigetion();
}

// Builds the form from top to bottom. Positions are derived from the frames of the views before
// them, so reordering the blocks breaks the layout. On a 375-point-wide screen the logo ends at
// 87, the phone row spans 117 to 177, the code row 177 to 237, and the login button starts at 267.
void LoginViewController::steupUI() {
  const auto screen = ui::Screen::main().bounds();
  const double width = screen.width();
  const double height = screen.height();

  // Added first so that it lies beneath the views added later; a tap that reaches it ends editing.
  auto bg = std::make_shared<ui::Button>(screen);
  bg->addTarget(this, [this](ui::Control&) { bgAction(); }, ui::kControlEventTouchUpInside);
  view()->addSubview(bg);

  // The box starts 74 points down and is 74 points shorter than the screen, so it ends at the
  // bottom edge: on a 667-point screen it is 593 high.
  loginBoxView = std::make_shared<ui::View>(ui::Rect(0, 74, view()->bounds().width(), height - 64 - 10));
  view()->addSubview(loginBoxView);

  logoImageView = std::make_shared<ui::ImageView>(ui::Rect((width - 150) / 2, 10, 150, 77));
  logoImageView->setImage(ui::Image::named("logo_banner.png"));
  loginBoxView->addSubview(logoImageView);

  nameField = PLNLeftIconLogView::leftIconLogViewWithIcon(ui::Image::named("login_me"));
  nameField->setFrame({24, logoImageView->frame().maxY() + 30, width - 48, 60});
  nameField->textField->setPlaceholder("输入手机号快速登录/注册");
  // Prefills the number stored under kLoginMobileKey, or leaves the field empty when there is
  // none.
  nameField->textField->setText(ns::UserDefaults::standard()->stringForKey(kLoginMobileKey).value_or(""));
  // Needed for textFieldShouldReturn, which moves the cursor from this field to the code field.
  nameField->textField->setDelegate(textFieldDelegate());
  loginBoxView->addSubview(nameField);

  codeField = PLNLeftIconLogView::leftIconLogViewWithIcon(ui::Image::named("login_lock"));
  // The width leaves room for the SMS button, 110 points plus a gap of 5. At a screen width of 375
  // the field is 212 wide and ends at 236, and the button runs from 241 to 351, level with the
  // right end of the phone row.
  codeField->setFrame({24, nameField->frame().maxY(), width - 48 - 110 - 5, 60});
  // The row's own rule would stop short of the SMS button, so it is hidden and replaced by the
  // full-width line below.
  codeField->bottomLine->setHidden(true);
  codeField->textField->setPlaceholder("输入验证码");
  loginBoxView->addSubview(codeField);

  auto line = std::make_shared<ui::View>(ui::Rect(24, codeField->frame().maxY(), width - 48, 1));
  line->setBackgroundColor(hex("e0e0e3"));
  loginBoxView->addSubview(line);

  getSmsBtn = std::make_shared<ui::Button>(
      ui::Rect(codeField->frame().maxX() + 5, codeField->frame().y() + 10, 110, 40));
  getSmsBtn->setTitle(BasePhoneCodeViewController::kGetCodeTitle, ui::kControlStateNormal);
  getSmsBtn->setTitleColor(hex("ffffff"), ui::kControlStateNormal);
  getSmsBtn->setBackgroundImage(ov::image::createImageWithColor(hex("5a70d6")),
                                ui::kControlStateNormal);
  getSmsBtn->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(17));
  getSmsBtn->addTarget(this, [this](ui::Control&) { getSmsCodeAction(); },
                       ui::kControlEventTouchUpInside);
  loginBoxView->addSubview(getSmsBtn);

  auto login = std::make_shared<BaseButton>(
      ui::Rect(24, getSmsBtn->frame().maxY() + 40, width - 48, 50), "登录", this,
      [this](ui::Control&) { logAction(); });
  loginBoxView->addSubview(login);

  auto hint = std::make_shared<ui::Label>(ui::Rect(0, login->frame().maxY() + 18, width, 20));
  hint->setText("未注册过的手机将自动创建新账号");
  hint->setFont(ui::Font::systemFontOfSize(15));
  hint->setTextAlignment(ui::TextAlignment::Center);
  hint->setTextColor(hex("999999"));
  loginBoxView->addSubview(hint);

  // Placed on the screen's view and not in loginBoxView, measured from the bottom: it starts 45
  // points up and is 30 high, which leaves 15 points beneath it.
  noLoginBtn = std::make_shared<ui::Button>(ui::Rect((width - 320) / 2, height - 45, 320, 30));
  noLoginBtn->setTitle(kNoLoginTitle, ui::kControlStateNormal);
  noLoginBtn->setTitleColor(hex("5a70d6"), ui::kControlStateNormal);
  noLoginBtn->setImage(ui::Image::named("login_direction"), ui::kControlStateNormal);
  noLoginBtn->imageEdgeInsets = ui::EdgeInsets{0, 232, 0, 0};
  noLoginBtn->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(225.0 / 14));
  noLoginBtn->addTarget(this, [this](ui::Control&) { noLoginAction(); },
                        ui::kControlEventTouchUpInside);
  view()->addSubview(noLoginBtn);
}

bool LoginViewController::checkPhoneNumberAction() {
  const std::string phone = nameField->text();
  if (phone.empty()) {
    GlobalUtils::showErrorWithStatus(BasePhoneCodeViewController::kEnterPhone);
    return false;
  }
  // The length is counted in UTF-16 units and nothing else about the text is tested: 11 units
  // pass, 10 or 12 show kWrongPhone.
  if (ns::utf16Length(phone) != 11) {
    GlobalUtils::showErrorWithStatus(BasePhoneCodeViewController::kWrongPhone);
    return false;
  }
  return true;
}

bool LoginViewController::checkVerifyCodeInputAction() {
  if (codeField->text().empty()) {
    GlobalUtils::showErrorWithStatus("请输入验证码");
    return false;
  }
  return true;
}

void LoginViewController::getSmsCodeAction() {
  TVorClick::event("m_7Ku7HISV", "o_9nBEpUxy");
  if (!checkPhoneNumberAction()) return;
  auto params = ns::Value::dict({{"user_code", nameField->text()},
                                 {"imei", GlobalUtils::getDeviceIMei()},
                                 {"user_type", int64_t{2}}});
  auto weak = weakSelf();
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kSmsPath), params,
      [weak](const ns::Value&) {
        // The countdown waits for the server to accept the request, so a failed request leaves the
        // button ready for another try.
        if (auto self = weak.lock()) self->createTime();
      },
      [](const std::string& message) { GlobalUtils::showErrorWithStatus(message); });
}

// Starts or restarts the countdown. The count is reset and the old timer stopped before a new one
// is scheduled, since two live timers would both decrement totalNum and make it run too fast.
void LoginViewController::createTime() {
  totalNum = BasePhoneCodeViewController::kCountdownSeconds;
  BasePhoneCodeViewController::beginCountdown(*getSmsBtn);
  if (timer) timer->invalidate();
  // The repeating timer first fires after a second, so this call shows the starting value at once.
  // With a start of 3, the ticks are given 3 now, 2 a second later, then 1 and 0.
  timerFired();
  // The running timer keeps the screen alive until the count reaches zero.
  auto self = std::static_pointer_cast<LoginViewController>(shared_from_this());
  timer = dispatch::Timer::scheduled(dispatch::seconds(1.0), true,
                                     [self](dispatch::Timer&) { self->timerFired(); });
}

// Passes the current count on before lowering it, and stops the timer when showCountdownTick
// returns true. The test for a null timer matters on the first countdown, when createTime calls
// this before any timer exists.
void LoginViewController::timerFired() {
  if (BasePhoneCodeViewController::showCountdownTick(*getSmsBtn, totalNum) && timer)
    timer->invalidate();
  --totalNum;
}

// Submits the account and code. Unlike the SMS request, it asks just for a non-empty account, so
// an entry that is not 11 units long still reaches the server. The account is tested first, so
// with both fields empty the user sees kEnterAccount.
void LoginViewController::logAction() {
  TVorClick::event("m_7Ku7HISV", "o_UpOOpvXF");
  view()->endEditing(true);
  if (nameField->text().empty()) {
    GlobalUtils::showMessage(kEnterAccount);
    return;
  }
  if (codeField->text().empty()) {
    GlobalUtils::showMessage(kEnterSmsCode);
    return;
  }
  view()->endEditing(true);
  auto params =
      ns::Value::dict({{"mobile", nameField->text()}, {"verify_code", codeField->text()}});
  GlobalUtils::showWithStatusUpLoad(kLoading);
  auto weak = weakSelf();
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kLoginPath), params,
      [weak](const ns::Value& reply) {
        if (auto self = weak.lock()) self->handleLoginReply(reply);
      },
      [](const std::string& message) {
        GlobalUtils::dismiss();
        GlobalUtils::showErrorWithStatus(message);
        TVorClick::event("login", "login_pw_failed", ns::Value::dict({{"errMsg", message}}));
      });
}

// Acts on the step number in the reply. A session is stored here for step 0 alone; steps 1 and 2
// pass what they need to the pushed screen, and step 10 sends a second request whose reply carries
// the session.
void LoginViewController::handleLoginReply(const ns::Value& reply) {
  TVorClick::event("login", "login_pw_success");
  GlobalUtils::dismiss();
  const std::string studentId = reply["student_id"].description();
  const int64_t type = reply["register_next_step_type"].integerValue();
  const auto loginStep = ns::Value::dict({{"etc", ns::Value::dict({{"s0", "login"}})}});
  switch (type) {
    case 0: {
      SignInHandOver::storeSession(reply);
      SignInHandOver::recordNewAccount(reply);
      TVorClick::event("m_7Ku7HISV", "o_F7pU40VX");
      // Id 0 matches no child, so the first child becomes current when first read.
      SignInHandOver::selectChild(reply, 0);
      if (isFromInnerApp) {
        // Posted after the session and child have been handed over, so that listeners do not react
        // to the state before the sign-in.
        SignInHandOver::postChildNotifications();
        if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
      } else {
        SignInHandOver::showTabController();
      }
      break;
    }
    case 1: {
      TVorClick::event("m_7Ku7HISV", "o_D8OUE9r5", loginStep);
      auto next = std::make_shared<CodeLoginSelectIdentityCollectionView>();
      // The id was read as text above and is turned back into a number here, as the next screen
      // keeps it as an integer.
      next->student_id = ns::Value(studentId).integerValue();
      next->mobile = nameField->text();
      // The pushed screen is a separate object and cannot tell how the login was opened, so the
      // flag is handed on with the phone number.
      next->isFromInnerApp = isFromInnerApp;
      if (auto nav = navigationController()) nav->pushViewController(next, true);
      break;
    }
    case 2: {
      TVorClick::event("m_7Ku7HISV", "o_3F9FfQ1L", loginStep);
      auto next = std::make_shared<AddChildChannelCViewController>();
      next->loginMobile = nameField->text();
      next->isFromInnerApp = isFromInnerApp;
      if (auto nav = navigationController()) nav->pushViewController(next, true);
      break;
    }
    case 10:
      registerAccountChannelC();
      break;
    default:
      break;
  }
}

// Creates the parent account for the phone just verified. handleLoginReply has already dismissed
// the login HUD, so a new one is shown for this request.
void LoginViewController::registerAccountChannelC() {
  GlobalUtils::showWithStatusUpLoad(kLoading);
  auto params = ns::Value::dict(
      {{"mobile", nameField->textField->text()}, {"uuid", GlobalUtils::getDeviceIMei()}});
  auto weak = weakSelf();
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kRegisterPath, 2), params,
      [weak](const ns::Value& reply) {
        GlobalUtils::dismiss();
        // Stored before the weak pointer is tested, so a completed registration counts even if the
        // screen has been closed.
        SignInHandOver::storeSession(reply);
        auto self = weak.lock();
        // A closed screen takes the same branch as the root login and shows the tab bar, because
        // there is no stack left to pop.
        if (self && self->isFromInnerApp) {
          if (auto nav = self->navigationController()) nav->popViewControllerAnimated(true);
        } else {
          SignInHandOver::showTabController();
        }
      },
      [](const std::string& message) {
        GlobalUtils::dismiss();
        GlobalUtils::showErrorWithStatus(message);
      });
}

void LoginViewController::noLoginAction() {
  auto nav = navigationController();
  // Acts while a login screen, derived ones included, is on top of the stack. A tap that arrives
  // after another screen has been pushed is ignored, as is one without a navigation controller.
  if (!nav || !std::dynamic_pointer_cast<LoginViewController>(nav->topViewController())) return;
  TVorClick::event("m_7Ku7HISV", "o_T5A7W63Q");
  SignInHandOver::showTabController();
}

void LoginViewController::bgAction() { view()->endEditing(true); }

void LoginViewController::handleNotification(const ns::Notification& n) {
  // Both the show and the hide notification end up here, and the helper receives the notification
  // itself to tell them apart. The code field is the lower of the two inputs, so keeping it
  // visible is what matters.
  app::view::keepFieldAboveKeyboard(*this, n, codeField);
}

bool LoginViewController::textFieldShouldReturn(ui::TextField& field) {
  // Fields are compared by address, so Return in the phone field moves on to the code field and
  // any other field is left alone.
  if (&field == nameField->textField.get()) codeField->textField->becomeFirstResponder();
  return true;
}
