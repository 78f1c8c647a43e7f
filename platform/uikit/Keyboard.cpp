/*
 * Tracks whether the keyboard is up and how tall it is, and announces changes through the default
 * notification centre. followFirstResponder compares the responder with gVisible and calls show or
 * hide when they differ. Both store the new state before posting, so an observer that asks
 * isVisible or frame gets the new answer. Frames travel as text: userInfo writes them with
 * rectString, and frameBegin and frameEnd read them back with parseRect.
 */
#include "platform/uikit/Keyboard.h"

#include <atomic>
#include <cstdio>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/View.h"

namespace ui {

namespace {
std::atomic<bool> gVisible{false};
std::atomic<double> gHeight{Keyboard::kDefaultHeight};
}

std::string Keyboard::rectString(const Rect& r) {
  auto n = TextMeasurer::formatNumber;
  return "{{" + n(r.x()) + ", " + n(r.y()) + "}, {" + n(r.width()) + ", " + n(r.height()) + "}}";
}

std::optional<Rect> Keyboard::parseRect(const std::string& text) {
  double x, y, w, h;
  char tail;
  // sscanf's count doesn't tell whether literal text after the last conversion matched, so the
  // outer brace is read as a fifth item and checked. "{{0, 264}, {320, 216}" without it yields
  // four and is rejected.
  if (std::sscanf(text.c_str(), " {{%lf ,%lf }, {%lf ,%lf }%c", &x, &y, &w, &h, &tail) == 5 &&
      tail == '}')
    return Rect(x, y, w, h);
  return std::nullopt;
}

ns::Value Keyboard::userInfo(bool show, double height, double duration, int curve) {
  Rect screen = Screen::main().bounds();
  // On a 320x480 screen with height 216, shown starts at y 264 and hidden at y 480, just past the
  // bottom edge. Showing moves from hidden to shown, hiding the reverse.
  Rect shown(0, screen.height() - height, screen.width(), height);
  Rect hidden(0, screen.height(), screen.width(), height);
  return ns::Value::dict({{kKeyboardAnimationDurationUserInfoKey, duration},
                          {kKeyboardAnimationCurveUserInfoKey, static_cast<int64_t>(curve)},
                          {kKeyboardFrameBeginUserInfoKey, rectString(show ? hidden : shown)},
                          {kKeyboardFrameEndUserInfoKey, rectString(show ? shown : hidden)}});
}

namespace {
// The frame change comes first, as on the phone.
void postWill(const char* name, const ns::Value& info) {
  auto& center = ns::NotificationCenter::defaultCenter();
  center.post(kKeyboardWillChangeFrameNotification, ns::Value(), info);
  center.post(name, ns::Value(), info);
}
}  // namespace

void Keyboard::postWillShow(double height, double duration) {
  postWill(kKeyboardWillShowNotification, userInfo(true, height, duration));
}

void Keyboard::postWillHide(double height, double duration) {
  postWill(kKeyboardWillHideNotification, userInfo(false, height, duration));
}

void Keyboard::show(double height, double duration) {
  gVisible = true;
  gHeight = height;
  postWillShow(height, duration);
  ns::NotificationCenter::defaultCenter().post(kKeyboardDidShowNotification, ns::Value(),
                                               userInfo(true, height, duration));
}

void Keyboard::hide(double height, double duration) {
  gVisible = false;
  postWillHide(height, duration);
  ns::NotificationCenter::defaultCenter().post(kKeyboardDidHideNotification, ns::Value(),
                                               userInfo(false, height, duration));
}

bool Keyboard::isVisible() {
  return gVisible;
}

std::optional<Rect> Keyboard::frame() {
  if (!gVisible)
    return std::nullopt;
  const Rect screen = Screen::main().bounds();
  const double height = gHeight;
  return Rect(0, screen.height() - height, screen.width(), height);
}

void Keyboard::followFirstResponder() {
  // The cast gives null for no responder or one that isn't a view; both count as keyboard down.
  const auto* view = dynamic_cast<const View*>(Responder::currentFirstResponder());
  const bool up = view && view->takesKeyInput() && view->window();
  // Moving between two typing views in a window leaves the state equal, so no notifications are
  // posted. Calling this repeatedly is harmless for the same reason.
  if (up == gVisible)
    return;
  if (up)
    show();
  else
    hide(gHeight);
}

void Keyboard::reset() {
  gVisible = false;
  gHeight = kDefaultHeight;
}

std::optional<Rect> Keyboard::frameEnd(const ns::Value& info) {
  const ns::Value& v = info[kKeyboardFrameEndUserInfoKey];
  return v.isString() ? parseRect(v.string()) : std::nullopt;
}

std::optional<Rect> Keyboard::frameBegin(const ns::Value& info) {
  const ns::Value& v = info[kKeyboardFrameBeginUserInfoKey];
  return v.isString() ? parseRect(v.string()) : std::nullopt;
}

double Keyboard::animationDuration(const ns::Value& info) {
  const ns::Value& v = info[kKeyboardAnimationDurationUserInfoKey];
  return v.isNumber() ? v.doubleValue() : 0;
}

int64_t Keyboard::animationCurve(const ns::Value& info) {
  const ns::Value& v = info[kKeyboardAnimationCurveUserInfoKey];
  return v.isNumber() ? v.integerValue() : 0;
}

}  // namespace ui
