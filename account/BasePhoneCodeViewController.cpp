/*
 * Lays out a phone field, a code field and their buttons, checks what is typed, and runs the
 * resend countdown on getSmsBtn. viewDidLoad builds the views through the virtual steupUI and then
 * fills the phone field from binding_mobile, so that value has to be set before the view loads.
 * Taps go to virtual hooks that are empty here. Once createTime has started a count, totalNum and
 * timer carry its state, and each tick redraws the button until the count is over.
 */
#include "account/BasePhoneCodeViewController.h"

#include <cstdio>

#include "account/PLNLeftIconLogView.h"
#include "app/Common/BaseButton.h"
#include "app/Common/ViewCategory.h"
#include "app/GlobalUtils.h"
#include "kit/Additions/ColorAdditions.h"
#include "kit/Additions/ImageAdditions.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Utf16.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextField.h"

namespace {

using ov::color::hex;

// Sets no image for the disabled state. A button falls back to its normal image there, so the grey
// of a running countdown shows although the button is disabled.
void setButtonBackground(ui::Button& b, const ui::Color& c) {
  auto img = ov::image::createImageWithColor(c);
  b.setBackgroundImage(img, ui::kControlStateNormal);
  b.setBackgroundImage(img, ui::kControlStateHighlighted);
}

// True for the two screen modes 640 wide, where steupUI aligns descriptionLabel to the left
// instead of centring it.
bool isSmallScreenMode() {
  const auto& screen = ui::Screen::main();
  return screen.modeIs(640, 1136) || screen.modeIs(640, 960);
}

}  // namespace

BasePhoneCodeViewController::~BasePhoneCodeViewController() {
  // timer is null if no countdown was ever started, hence the check.
  if (timer) timer->invalidate();
}

std::string BasePhoneCodeViewController::countdownTitle(int64_t seconds) {
  char buf[64];
  // The cast makes the argument match %ld whatever type int64_t is on the platform. For 119 the
  // result is "119秒后重发", and even the longest 64-bit number fits the buffer.
  std::snprintf(buf, sizeof buf, "%ld秒后重发", static_cast<long>(seconds));
  return buf;
}

void BasePhoneCodeViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  // Virtual, so a subclass's version runs here. An override has to call the base version, because
  // setDefaultPhoneNumber dereferences the phone field that it creates.
  steupUI();
  setDefaultPhoneNumber(binding_mobile);
}

void BasePhoneCodeViewController::steupUI() {
  const double W = ui::Screen::main().bounds().width();
  const double V = view()->bounds().width();
  auto delegate = textFieldDelegate();

  // Being the first subview, this button sits behind the rest and catches taps outside the inputs
  // to close the keyboard.
  auto bg = std::make_shared<ui::Button>(ui::Screen::main().bounds());
  bg->addTarget(this, [this](ui::Control&) { bgAction(); }, ui::kControlEventTouchUpInside);
  view()->addSubview(bg);

  tipsLabel = std::make_shared<ui::Label>(ui::Rect(24, 74, W - 60, 60));
  tipsLabel->setText("手机找回密码");
  tipsLabel->setNumberOfLines(3);
  tipsLabel->setTextColor(ui::Color::blackColor());
  tipsLabel->setFont(ui::Font::systemFontOfSize(19.5 / 1.4));
  view()->addSubview(tipsLabel);

  phoneNumField = PLNLeftIconLogView::leftIconLogViewWithIcon(ui::Image::named("login_phone.png"));
  phoneNumField->setFrame({24, tipsLabel->frame().maxY(), W - 48, 60});
  phoneNumField->textField->setPlaceholder(kEnterPhone);
  phoneNumField->textField->returnKeyType = ui::ReturnKeyType::Next;
  phoneNumField->textField->setDelegate(delegate);
  view()->addSubview(phoneNumField);

  // The widths leave room for the button beside the field. On a screen 375 wide the field runs
  // from x = 24 to 201 and the button from 221 to 351, which leaves the same 24-point margin on
  // the right.
  codeField = std::make_shared<ui::TextField>(
      ui::Rect(24, phoneNumField->frame().maxY(), W - 198, 60));
  codeField->setPlaceholder(kEnterCode);
  codeField->returnKeyType = ui::ReturnKeyType::Done;
  codeField->setDelegate(delegate);
  app::view::setInputCategory(*codeField);
  view()->addSubview(codeField);

  getSmsBtn = std::make_shared<ui::Button>(
      ui::Rect(codeField->frame().maxX() + 20, codeField->frame().y() + 10, 130, 50));
  getSmsBtn->setTitle(kGetCodeTitle, ui::kControlStateNormal);
  getSmsBtn->setTitleColor(hex("ffffff"), ui::kControlStateNormal);
  setButtonBackground(*getSmsBtn, hex(kBlue));
  getSmsBtn->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(17));
  getSmsBtn->addTarget(this, [this](ui::Control&) { getSmsCodeAction(); },
                       ui::kControlEventTouchUpInside);
  view()->addSubview(getSmsBtn);

  loginButton = std::make_shared<BaseButton>(
      ui::Rect(24, getSmsBtn->frame().maxY() + 26, W - 48, 50), "下一步", this,
      [this](ui::Control&) { nextAction(); });
  view()->addSubview(loginButton);

  descriptionLabel =
      std::make_shared<ui::Label>(ui::Rect(24, loginButton->frame().maxY() + 20, V - 48, 60));
  descriptionLabel->setNumberOfLines(0);
  descriptionLabel->setFont(ui::Font::systemFontOfSize(18 / 1.4));
  descriptionLabel->setTextAlignment(isSmallScreenMode() ? ui::TextAlignment::Left
                                                         : ui::TextAlignment::Center);
  view()->addSubview(descriptionLabel);

  // Starts at the same height as descriptionLabel, so the two overlap. It is hidden at first, and
  // a subclass that shows one should hide the other.
  bindOtherPhone = std::make_shared<ui::Button>(
      ui::Rect((V - 200) / 2, loginButton->frame().maxY() + 20, 200, 30));
  bindOtherPhone->setTitle("绑定其他手机号？", ui::kControlStateNormal);
  bindOtherPhone->setTitleColor(hex(kBlue), ui::kControlStateNormal);
  bindOtherPhone->titleLabel()->setFont(ui::Font::systemFontOfSize(15));
  bindOtherPhone->addTarget(this, [this](ui::Control&) { bindOtherPhoneAction(); },
                            ui::kControlEventTouchUpInside);
  bindOtherPhone->setHidden(true);
  view()->addSubview(bindOtherPhone);

  view()->setBackgroundColor(ui::Color::whiteColor());
}

void BasePhoneCodeViewController::setDefaultPhoneNumber(const std::optional<std::string>& number) {
  auto& field = *phoneNumField->textField;
  // A "*" anywhere marks the number as masked: the field becomes read-only and loses its
  // placeholder, delegate and underline. The other branch restores all four, so the method can be
  // called again with a different number.
  if (number && number->find('*') != std::string::npos) {
    field.setEnabled(false);
    field.setPlaceholder("");
    field.setDelegate({});
    phoneNumField->bottomLine->setHidden(true);
  } else {
    field.setEnabled(true);
    field.setPlaceholder(kEnterPhone);
    field.setDelegate(textFieldDelegate());
    phoneNumField->bottomLine->setHidden(false);
  }
  // An absent number took the editable branch above and leaves an empty field to type in.
  field.setText(number.value_or(""));
}

// Reads the text on display, so a masked number of 11 characters passes too, each "*" counting as
// one. Empty input is tested first to get its own prompt instead of the wrong-number message.
bool BasePhoneCodeViewController::checkPhoneNumberAction() {
  const std::string phone = phoneNumField->text();
  if (phone.empty()) {
    GlobalUtils::showErrorWithStatus(kEnterPhone);
    return false;
  }
  // Only the length counts (in UTF-16 units, as the field reports it).
  if (ns::utf16Length(phone) != 11) {
    GlobalUtils::showErrorWithStatus(kWrongPhone);
    return false;
  }
  return true;
}

bool BasePhoneCodeViewController::checkVerifyCodeInputAction() {
  if (codeField->text().empty()) {
    GlobalUtils::showErrorWithStatus(kEnterCode);
    return false;
  }
  return true;
}

bool BasePhoneCodeViewController::showCountdownTick(ui::Button& button, int64_t secondsLeft) {
  if (secondsLeft >= 1) {
    button.setEnabled(false);
    // The title is set for the disabled state because the button is disabled while counting; the
    // normal title stays in place underneath.
    button.setTitle(countdownTitle(secondsLeft), ui::kControlStateDisabled);
    setButtonBackground(button, ui::Color::grayColor());
    return false;
  }
  button.setEnabled(true);
  button.setTitle(kGetCodeTitle, ui::kControlStateNormal);
  setButtonBackground(button, hex(kBlue));
  return true;
}

void BasePhoneCodeViewController::beginCountdown(ui::Button& button) {
  button.setEnabled(false);
  // This is the plain background colour, separate from the images that showCountdownTick swaps.
  button.setBackgroundColor(ui::Color::grayColor());
}

void BasePhoneCodeViewController::createTime() {
  totalNum = kCountdownSeconds;
  beginCountdown(*getSmsBtn);
  // Without this a restart would leave two timers lowering totalNum, and the count would run at
  // double speed.
  if (timer) timer->invalidate();
  // Called directly so that 119 appears at once and not a second later; the new timer then starts
  // from 118.
  timerFired();
  // The running timer keeps the screen alive until the count reaches zero.
  auto self = std::static_pointer_cast<BasePhoneCodeViewController>(shared_from_this());
  timer = dispatch::Timer::scheduled(dispatch::seconds(1.0), true,
                                     [self](dispatch::Timer&) { self->timerFired(); });
}

void BasePhoneCodeViewController::timerFired() {
  // Draws first and lowers the count afterwards. The direct call from createTime shows 119, the
  // timer's first tick shows 118, and its 119th tick sees 0, restores the button and stops the
  // timer.
  if (showCountdownTick(*getSmsBtn, totalNum) && timer) timer->invalidate();
  --totalNum;
}

void BasePhoneCodeViewController::bgAction() { view()->endEditing(true); }

// Return in the phone field moves to the code field, and in the code field it only closes the
// keyboard: nextAction is left to the button.
bool BasePhoneCodeViewController::textFieldShouldReturn(ui::TextField& field) {
  if (&field == phoneNumField->textField.get()) {
    codeField->becomeFirstResponder();
  } else if (&field == codeField.get()) {
    codeField->resignFirstResponder();
  }
  return true;
}
