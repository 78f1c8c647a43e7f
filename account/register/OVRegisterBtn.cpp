/*
 * A styled button that can count down while disabled. The caller sets countDown first and then
 * disables the button, which shows the first text and starts a repeating timer; tick lowers the
 * count and enables the button at 0, which stops the timer. With countDown at 0 it is disabled
 * without a timer.
 */
#include "account/register/OVRegisterBtn.h"

#include <cstdio>

#include "account/register/OVRegisterImage.h"
#include "platform/dispatch/Timer.h"
#include "platform/uikit/Label.h"

OVRegisterBtn::OVRegisterBtn() : ui::Button(ui::Button::Type::Custom) { setup(); }

OVRegisterBtn::OVRegisterBtn(const ui::Rect& frame) : ui::Button(ui::Button::Type::Custom) {
  setFrame(frame);
  setup();
}

OVRegisterBtn::~OVRegisterBtn() { stopTimer(); }

void OVRegisterBtn::setup() {
  titleLabel()->setFont(ui::Font::systemFontOfSize(18));
  setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
  setBackgroundImage(OVRegisterImage::imageNamed("btn_bg_blue"), ui::kControlStateNormal);
  setBackgroundImage(OVRegisterImage::imageNamed("btn_bg_blue_highlighted"),
                     ui::kControlStateHighlighted);
  setBackgroundImage(OVRegisterImage::imageNamed("btn_bg_grey_disabled"),
                     ui::kControlStateDisabled);
}

void OVRegisterBtn::setEnabled(bool enabled) {
  // Disabling twice must not start a second timer over the running one.
  if (enabled == isEnabled())
    return;
  ui::Button::setEnabled(enabled);
  if (enabled) {
    stopTimer();
    return;
  }
  if (countDown > 0) {
    showCountDown();
    // The button owns the timer, so a strong pointer here would keep both alive.
    std::weak_ptr<ui::View> weak = weak_from_this();
    timer_ = dispatch::Timer::scheduled(std::chrono::seconds(1), true, [weak](dispatch::Timer&) {
      if (auto self = std::static_pointer_cast<OVRegisterBtn>(weak.lock()))
        self->tick();
    });
  }
}

void OVRegisterBtn::tick() {
  // The count is unsigned, so lowering it from 0 would wrap to a huge number.
  if (countDown > 0)
    --countDown;
  if (countDown > 0)
    showCountDown();
  else
    setEnabled(true);
}

void OVRegisterBtn::showCountDown() {
  char text[48];
  // Pads to two digits: 5 shows as 05.
  std::snprintf(text, sizeof text, "%02llu秒后重试", static_cast<unsigned long long>(countDown));
  titleLabel()->setText(text);
  setTitle(std::string(text), ui::kControlStateDisabled);
}

void OVRegisterBtn::stopTimer() {
  if (timer_)
    timer_->invalidate();
  timer_.reset();
}
