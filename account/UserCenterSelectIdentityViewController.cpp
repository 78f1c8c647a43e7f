/*
 * Posts the picked identity as the child's call name and then updates local state by selectType:
 * adding merges the reply into the shared user, switching saves the child as the current one. Both
 * ways post a notification and end with a pop to the root screen. selectType and student_id must
 * be set before the button is tapped.
 */
#include "account/UserCenterSelectIdentityViewController.h"

#include "account/ChildrenModel.h"
#include "account/SignInHandOver.h"
#include "app/AppConfig.h"
#include "app/Common/BaseButton.h"
#include "app/GlobalUtils.h"
#include "app/LocalGlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "kit/Additions/NotificationAdditions.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/NavigationController.h"

void UserCenterSelectIdentityViewController::viewDidLoad() {
  SelectIdentityViewController::viewDidLoad();
  // Relies on the base viewDidLoad above having made both buttons.
  logoutButton->setHidden(true);
  if (isUnbindStudentUser) leftBarHidden(true);
  nextButton->setTitle("完成", ui::kControlStateNormal);
}

void UserCenterSelectIdentityViewController::nextAction() {
  SelectIdentityViewController::nextAction();
  auto params = ns::Value::dict(
      {{"sid", std::to_string(student_id)}, {"call_name", chosenIdentityId()}});
  GlobalUtils::showWithStatus(kBindingText);
  // Copied out so that the failure event can name the right case without the screen, which may be
  // gone by then.
  const bool adding = selectType != 0;
  std::weak_ptr<UserCenterSelectIdentityViewController> weak =
      std::static_pointer_cast<UserCenterSelectIdentityViewController>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kBindPath), params,
      [weak](const ns::Value& reply) {
        GlobalUtils::dismiss();
        if (auto self = weak.lock()) self->handleBound(reply);
      },
      [adding](const std::string& message) {
        GlobalUtils::dismiss();
        GlobalUtils::showErrorWithStatus(message);
        TVorClick::event("login", adding ? "role_add_failed" : "role_switch_failed",
                         ns::Value::dict({{"errMsg", message}}));
      });
}

void UserCenterSelectIdentityViewController::handleBound(const ns::Value& reply) {
  if (selectType != 0) {
    TUserModel::sharedUser()->addUserOtherInfo(reply);
    ns::UserDefaults::standard()->synchronize();
    SignInHandOver::postChildNotifications();
    GlobalUtils::showSuccessWithStatus("添加成功！");
    TVorClick::event("login", "role_add_success");
  } else {
    TVorClick::event("login", "role_switch_success");
    if (!childrenModel) childrenModel = std::make_shared<ChildrenModel>();
    const ns::Value name = callDict["call_name"];
    // Only a string becomes the name; for any other value the old name is cleared rather than
    // kept.
    childrenModel->call_name =
        name.isString() ? std::optional<std::string>(name.stringValue()) : std::nullopt;
    const ns::Value child = childrenModel->toDictionary();
    // Saved before posting, so an observer that reads the current child finds the same data the
    // notification carries.
    LocalGlobalUtils::saveCurrentChildren(child);
    ov::postNotification(kSelectedChildNoti, ns::Value(), child);
  }
  if (auto nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}
