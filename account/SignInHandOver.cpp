/*
 * Turns a successful sign-in reply into app state and then leaves the sign-in screens.
 * finishSignIn runs the whole sequence, while a caller that needs another ending can call the
 * single steps itself. Nothing is kept here: the session goes to the shared user model and the
 * current child to LocalGlobalUtils.
 */
#include "account/SignInHandOver.h"

#include "app/AppDelegate.h"
#include "app/LocalGlobalUtils.h"
#include "app/SuperTabBarController.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "kit/Additions/NotificationAdditions.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/NavigationController.h"

void SignInHandOver::storeSession(const ns::Value& reply) {
  auto user = TUserModel::sharedUser();
  user->setUserInfo(reply);
  user->saveHttpCookies();
  ns::UserDefaults::standard()->synchronize();
}

void SignInHandOver::recordNewAccount(const ns::Value& reply) {
  if (ov::dict::boolValueForKey(reply, "loginNewcreat", false)) TVorClick::event("login", "login_newcreat");
}

void SignInHandOver::selectChild(const ns::Value& reply, int64_t sid) {
  LocalGlobalUtils::selectChildrenInfo(reply["students"], sid);
}

void SignInHandOver::showTabController() {
  if (auto app = AppDelegate::shared()) app->showTabController();
}

void SignInHandOver::postChildNotifications() {
  ov::postNotification(kAddChildNoti);
  ov::postNotification(kRefreshIndexNotification);
}

void SignInHandOver::finishSignIn(const ns::Value& reply,
                                  int64_t sid,
                                  bool fromInnerApp,
                                  ui::ViewController& screen) {
  // Session and child are stored before the tab bar is shown or a notification posted, so whatever
  // reacts to those finds the new user in place.
  storeSession(reply);
  recordNewAccount(reply);
  selectChild(reply, sid);
  if (fromInnerApp) {
    if (auto nav = screen.navigationController()) nav->popToRootViewControllerAnimated(false);
    postChildNotifications();
  } else {
    showTabController();
  }
}
