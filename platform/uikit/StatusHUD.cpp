/*
 * Keeps the HUD's whole state in one struct reached through st(), and draws nothing itself. The
 * show calls and the marks overwrite that state and log the change; a mark also books its own
 * dismissal on the main run loop. A show, a mark or a dismissal raises the generation, and a timer
 * acts only if the generation it captured is still current.
 */
#include "platform/uikit/StatusHUD.h"

#include <algorithm>
#include <limits>

#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/HudLog.h"
#include "platform/uikit/TextMeasurer.h"

namespace ui {

namespace {
struct State {
  StatusHUD::Kind kind = StatusHUD::Kind::None;
  std::string status;
  double progress = 0;
  double minimum = 1.5;
  double maximum = std::numeric_limits<double>::infinity();
  int maskType = 0;
  uint64_t generation = 0;  // a newer show cancels older timed dismissals
  dispatch::RunLoop::TimerId timer = 0;
};
State& st() {
  // Deliberately leaked, so code that runs while the process exits still finds live state.
  static State& s = *new State();  // process-wide: never destroyed
  return s;
}

void cancelTimer() {
  if (st().timer)
    dispatch::RunLoop::main().cancel(st().timer);
  st().timer = 0;
}

// Replaces a pending dismissal rather than adding a second one, so the latest delay wins.
void scheduleDismiss(double delay) {
  cancelTimer();
  uint64_t gen = st().generation;
  st().timer =
      dispatch::RunLoop::main().schedule(dispatch::Clock::now() + dispatch::seconds(delay), [gen] {
        if (st().generation != gen)
          return;
        // The timer has already fired; forgetting its id keeps dismiss() from cancelling it.
        st().timer = 0;
        StatusHUD::dismiss();
      });
}
}  // namespace

void StatusHUD::showWithStatus(const std::string& status) {
  cancelTimer();
  ++st().generation;
  st().kind = Kind::Status;
  st().status = status;
  HudLog::record({"status", "show", status, "", "", nullptr});
}

void StatusHUD::showProgress(double progress, const std::string& status) {
  cancelTimer();
  ++st().generation;
  st().kind = Kind::Progress;
  st().status = status;
  st().progress = progress;
  HudLog::record({"status", "progress", status, TextMeasurer::formatNumber(progress), "", nullptr});
}

void StatusHUD::mark(Kind kind, const char* action, const std::string& status) {
  ++st().generation;
  st().kind = kind;
  st().status = status;
  HudLog::record({"status", action, status, "", "", nullptr});
  // Also cancels the timer of an earlier mark, which is why mark() has no cancelTimer() of its
  // own.
  scheduleDismiss(displayDuration(status));
}

void StatusHUD::showSuccessWithStatus(const std::string& s) {
  mark(Kind::Success, "success", s);
}
void StatusHUD::showErrorWithStatus(const std::string& s) {
  mark(Kind::Error, "error", s);
}
void StatusHUD::showInfoWithStatus(const std::string& s) {
  mark(Kind::Info, "info", s);
}
void StatusHUD::showImage(std::shared_ptr<Image>, const std::string& s) {
  mark(Kind::Image, "image", s);
}

void StatusHUD::dismiss() {
  cancelTimer();
  ++st().generation;
  if (st().kind == Kind::None)
    return;
  st().kind = Kind::None;
  // Logged before the text is cleared, so the record names what was on show. The progress value is
  // left as it was.
  HudLog::record({"status", "dismiss", st().status, "", "", nullptr});
  st().status.clear();
}

void StatusHUD::dismissWithDelay(double delay) {
  if (st().kind == Kind::None)
    return;
  scheduleDismiss(delay);
}

bool StatusHUD::isVisible() {
  return st().kind != Kind::None;
}
StatusHUD::Kind StatusHUD::kind() {
  return st().kind;
}
std::string StatusHUD::status() {
  return st().status;
}
double StatusHUD::progress() {
  return st().progress;
}

double StatusHUD::displayDuration(const std::string& text) {
  double d = 0.5 + 0.06 * static_cast<double>(TextMeasurer::utf16Length(text));
  // Ten units give 1.1, raised to 1.5; fifty give 3.5. The maximum is applied last, so it wins
  // over a larger minimum.
  return std::min(std::max(st().minimum, d), st().maximum);
}

void StatusHUD::setMinimumDismissTimeInterval(double s) {
  st().minimum = s;
}
void StatusHUD::setMaximumDismissTimeInterval(double s) {
  st().maximum = s;
}
void StatusHUD::setDefaultMaskType(int m) {
  st().maskType = m;
}
int StatusHUD::defaultMaskType() {
  return st().maskType;
}

void StatusHUD::reset() {
  // Must come first: the assignment below overwrites the timer id needed to cancel.
  cancelTimer();
  st() = State{};
}

}  // namespace ui
