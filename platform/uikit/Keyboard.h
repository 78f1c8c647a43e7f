#pragma once
// The on-screen keyboard and its notifications. The platform raises the
// keyboard when a responder that takes typing (Responder::takesKeyInput)
// becomes first responder inside a window, and lowers it when the first
// responder resigns or leaves its window: will-change-frame, will-show and
// did-show (or the hide ones), with a phone's keyboard: kDefaultHeight tall at
// the bottom of the screen, kDefaultDuration and kDefaultCurve.
// The user info carries the animation duration (a number), the curve (a
// number) and the begin and end frames as rectangle texts "{{x, y}, {w, h}}"
// in screen coordinates.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/uikit/Geometry.h"

namespace ui {

inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* kKeyboardWillChangeFrameNotification =
    "UIKeyboardWillChangeFrameNotification";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey =
    "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* kKeyboardAnimationCurveUserInfoKey =
    "UIKeyboardAnimationCurveUserInfoKey";
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";

class Keyboard {
 public:
  static constexpr double kDefaultHeight = 216;
  static constexpr double kDefaultDuration = 0.25;
  static constexpr int kDefaultCurve = 7;

  // The user info of a show (end frame at the bottom of the screen, `height`
  // tall) or hide (end frame just below the screen).
  static ns::Value userInfo(bool show, double height, double duration, int curve = kDefaultCurve);
  // Posts will-change-frame, will-show and did-show (or the hide ones) on the
  // default centre, all with the same user info, and keeps the keyboard's
  // state. The platform calls these as the first responder changes; tests may
  // call them for a keyboard of another size.
  static void show(double height = kDefaultHeight, double duration = kDefaultDuration);
  static void hide(double height = kDefaultHeight, double duration = kDefaultDuration);
  // Posts only the "will" notifications (will-change-frame, then will-show or will-hide).
  static void postWillShow(double height, double duration);
  static void postWillHide(double height, double duration);
  static bool isVisible();
  // The keyboard's frame in screen coordinates while it is up.
  static std::optional<Rect> frame();
  // Raises or lowers the keyboard to match the first responder (the
  // platform calls this after every change of the first responder).
  static void followFirstResponder();
  // Tests: down, without notifications.
  static void reset();

  // Readers of a notification's user info (nullopt / 0 when missing or malformed).
  static std::optional<Rect> frameEnd(const ns::Value& userInfo);
  static std::optional<Rect> frameBegin(const ns::Value& userInfo);
  static double animationDuration(const ns::Value& userInfo);
  static int64_t animationCurve(const ns::Value& userInfo);

  static std::string rectString(const Rect& r);
  static std::optional<Rect> parseRect(const std::string& text);
};

}  // namespace ui
