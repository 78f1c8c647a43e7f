/*
 * Sends the chosen identity with the child's id and the mobile number, then lets the reply's step
 * type decide where the parent goes. The base screen supplies the choice and the button; this
 * class adds the request and the branch after it.
 */
#include "account/CodeLoginSelectIdentityCollectionView.h"

#include "account/SignInHandOver.h"
#include "app/AppConfig.h"
#include "app/Common/BaseButton.h"
#include "app/GlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Button.h"

void CodeLoginSelectIdentityCollectionView::viewDidLoad() {
  SelectIdentityViewController::viewDidLoad();
  logoutButton->setHidden(true);
  TVorClick::event("login", "no_pw_select");
  nextButton->setTitle("下一步", ui::kControlStateNormal);
}

void CodeLoginSelectIdentityCollectionView::nextAction() {
  SelectIdentityViewController::nextAction();
  auto params = ns::Value::dict({{"sid", ns::Value(student_id)},
                                 {"call_name", chosenIdentityId()},
                                 {"mobile", mobile}});
  // The request may outlive the screen, so the callback holds it weakly: a late reply still logs
  // the event and dismisses the progress display, but goes no further.
  std::weak_ptr<CodeLoginSelectIdentityCollectionView> weak =
      std::static_pointer_cast<CodeLoginSelectIdentityCollectionView>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kBindPath, 2), params,
      [weak](const ns::Value& reply) {
        TVorClick::event("login", "no_pw_binding");
        GlobalUtils::dismiss();
        if (auto self = weak.lock()) self->handleBindReply(reply);
      },
      [](const std::string& message) {
        GlobalUtils::showErrorWithStatus(message);
        TVorClick::event("login", "no_pw_failed", ns::Value::dict({{"errMsg", message}}));
      });
}

void CodeLoginSelectIdentityCollectionView::handleBindReply(const ns::Value& reply) {
  switch (reply["register_next_step_type"].integerValue()) {
    case 0: {
      // The number is stored for later sign-ins on this path alone, once the server reports the
      // sign-in as finished.
      ns::UserDefaults::standard()->setString(mobile, kLoginMobileKey);
      SignInHandOver::finishSignIn(reply, student_id, isFromInnerApp, *this);
      break;
    }
    case 3:
      pushPhoneStep(reply, isFromInnerApp);
      break;
    // Other step types leave the parent on this screen.
    default:
      break;
  }
}
