#pragma once
// The common end of every sign-in road of the account screens: the reply
// becomes the session (user info, cookies), optionally a current child is
// chosen from its "students", and then either the tab bar is shown or, for a
// sign-in started inside the app, the screen pops back and tells the app a
// child may have been added. The IM login is not started here.

#include <cstdint>
#include <memory>

#include "platform/foundation/Value.h"

namespace ui {
class ViewController;
}

// Notifications posted after an in-app sign-in (names only, no object).
inline constexpr const char* kAddChildNoti = "addChildNoti";
// User defaults key of the phone last used to sign in (prefills the login).
inline constexpr const char* kLoginMobileKey = "loginMobile";

class SignInHandOver {
 public:
  // setUserInfo with the whole reply, saveHttpCookies, user defaults synchronised.
  static void storeSession(const ns::Value& reply);
  // The analytics event "login"/"login_newcreat" when the reply says the
  // account was created by this sign-in.
  static void recordNewAccount(const ns::Value& reply);
  // The current child becomes the entry of the reply's "students" with `sid`.
  static void selectChild(const ns::Value& reply, int64_t sid);
  // Replaces the window's root with the tab bar.
  static void showTabController();
  // Posts "addChildNoti" and then "refreshIndex".
  static void postChildNotifications();
  // storeSession, recordNewAccount and selectChild(reply, sid); then, for a
  // sign-in inside the app, `screen`'s navigation pops to its root (not
  // animated) and postChildNotifications, else showTabController.
  static void finishSignIn(const ns::Value& reply,
                           int64_t sid,
                           bool fromInnerApp,
                           ui::ViewController& screen);
};
