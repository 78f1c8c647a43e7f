#pragma once
// The registration module's blue action button. Disabled with a countDown
// above 0 it shows "NN秒后重试" and ticks once a second until it enables
// itself again.

#include <cstdint>
#include <memory>

#include "platform/uikit/Button.h"

namespace dispatch {
class Timer;
}

class OVRegisterBtn : public ui::Button {
 public:
  OVRegisterBtn();
  explicit OVRegisterBtn(const ui::Rect& frame);
  ~OVRegisterBtn() override;

  uint64_t countDown = 0;
  const std::shared_ptr<dispatch::Timer>& timer() const { return timer_; }

  void setEnabled(bool enabled) override;

 private:
  void setup();
  void tick();
  void showCountDown();
  void stopTimer();

  std::shared_ptr<dispatch::Timer> timer_;
};
