/*
 * Sends the chosen identity for the child in student_id to the server and, once it is accepted,
 * moves on to the phone step through pushPhoneStep. The base screen supplies the choice and the
 * buttons; this class adds the request and its reporting. The same request is logged under
 * different event names depending on whether a session key already existed.
 */
#include "account/LoginSelectIdentityViewController.h"

#include "app/AppConfig.h"
#include "app/GlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "platform/uikit/Button.h"

void LoginSelectIdentityViewController::viewDidLoad() {
  SelectIdentityViewController::viewDidLoad();
  // A student without a bound parent gets the logout button in place of the left bar item.
  if (isUnbindStudentUser) {
    leftBarHidden(true);
    logoutButton->setHidden(false);
  } else {
    logoutButton->setHidden(true);
  }
  TVorClick::event("login", "role_binding");
}

void LoginSelectIdentityViewController::nextAction() {
  SelectIdentityViewController::nextAction();
  auto params = ns::Value::dict({{"sid", ns::Value(student_id)}, {"call_name", chosenIdentityId()}});
  // Read before the request and copied into both callbacks, so the event names reflect the state
  // at the tap and not at the time of the reply.
  const bool signedIn = GlobalUtils::isLegalString(TUserModel::sharedUser()->getSessionKey());
  GlobalUtils::showWithStatus("加载中...");
  std::weak_ptr<LoginSelectIdentityViewController> weak =
      std::static_pointer_cast<LoginSelectIdentityViewController>(shared_from_this());
  TNetWorkManager::sharedClient()->httpGetRequset(
      AppConfig::apiUrl(kVerifyPath), params,
      [weak, signedIn](const ns::Value& reply) {
        // An empty "result" also arrives here: the HUD goes in every case.
        GlobalUtils::dismiss();
        if (reply["result"].stringValue() != "success") return;
        TVorClick::event("login", signedIn ? "role_already_success" : "role_confirm_success");
        if (auto self = weak.lock()) self->pushPhoneStep(reply, false);
      },
      [signedIn](const std::string& message) {
        GlobalUtils::dismiss();
        GlobalUtils::showErrorWithStatus(message);
        TVorClick::event("login", signedIn ? "role_already_failed" : "role_confirm_failed",
                         ns::Value::dict({{"errMsg", message}}));
      });
}
