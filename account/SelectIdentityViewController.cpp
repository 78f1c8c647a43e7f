/*
 * Loads the identities offered for student_id, lists them in a grid and keeps the one that is
 * tapped. The views are built before the request goes out, because updateUI writes into the label
 * and the grid. A reply fills real_name, callDict and identityArray; a tap then narrows callDict
 * to the chosen entry and enables the next button. A failed load puts an error view on top, whose
 * refresh sends the request again. Screens for the phone step come from a factory set from
 * outside, so this code does not depend on their classes.
 */
#include "account/SelectIdentityViewController.h"

#include "app/AppConfig.h"
#include "app/AppDelegate.h"
#include "app/Common/BaseButton.h"
#include "app/Common/TErrorView.h"
#include "app/Common/TMyPopAskView.h"
#include "app/GlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "kit/Additions/ColorAdditions.h"
#include "kit/OVCheckNetWork.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScrollView.h"

namespace {

// Built on first use, so a factory can be installed from another file's static initialiser
// whatever the order in which they run.
SelectIdentityViewController::PhoneStepFactory& phoneStepFactory() {
  // Process-wide: never destroyed.
  static auto& f = *new SelectIdentityViewController::PhoneStepFactory();
  return f;
}

}  // namespace

// bind_and_login decides first: without it the result is LoginPhone even if the reply carries a
// number. With it, a legal binding_mobile string gives BindPhone and anything else gives
// BindOtherPhone.
PhoneStepRequest::Kind PhoneStepRequest::kindForReply(const ns::Value& reply) {
  if (!reply["bind_and_login"].boolValue()) return Kind::LoginPhone;
  return GlobalUtils::isLegalString(reply["binding_mobile"]) ? Kind::BindPhone
                                                             : Kind::BindOtherPhone;
}

void SelectIdentityViewController::setPhoneStepFactory(PhoneStepFactory factory) {
  phoneStepFactory() = std::move(factory);
}

std::shared_ptr<ui::ViewController> SelectIdentityViewController::makePhoneStepScreen(
    const PhoneStepRequest& request) {
  // Calling an empty std::function would throw, so a factory that was never set gives null, which
  // pushPhoneStep checks for.
  return phoneStepFactory() ? phoneStepFactory()(request) : nullptr;
}

void SelectIdentityViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle(kTitle);
  view()->setBackgroundColor(ui::Color::whiteColor());
  steupUI();
  getIdentityData();
}

void SelectIdentityViewController::viewDidAppear(bool animated) {
  TBaseViewController::viewDidAppear(animated);
  if (ns::UserDefaults::standard()->boolForKey(kIsFromStuRegiterKey)) leftBarHidden(true);
}

void SelectIdentityViewController::steupUI() {
  const double v = view()->bounds().width();
  const double hv = view()->bounds().height();
  const double w = ui::Screen::main().bounds().width();

  myscrollview = std::make_shared<ui::ScrollView>(ui::Rect(0, 64, v, hv));
  myscrollview->directionalLockEnabled = true;
  myscrollview->pagingEnabled = false;
  myscrollview->showsVerticalScrollIndicator = true;
  myscrollview->showsHorizontalScrollIndicator = false;
  // The scroll view is as tall as the screen's view but starts 64 points down, so its last 64
  // points lie below the visible edge. The extra 80 points of content let everything down to hv +
  // 16 be scrolled into sight.
  myscrollview->setContentSize({v, hv + 80});
  view()->addSubview(myscrollview);

  // Positions from here on are inside the scroll view, each taken from the bottom of the one
  // above: label 15 to 45, grid 60 to 336, next button 366 to 416, logout button 441 to 465.
  // Changing one height moves all that follow.
  userNameLabel = std::make_shared<ui::Label>(ui::Rect(15, 15, v - 30, 30));
  userNameLabel->setTextColor(ui::Color::blackColor());
  userNameLabel->setFont(ui::Font::systemFontOfSize(19.5 / 1.4));
  myscrollview->addSubview(userNameLabel);

  selectIdentityCollectionView = SelectIdentityCollectionView::create(
      ui::Rect(15, userNameLabel->frame().maxY() + 15, v - 30, 276));
  // The grid keeps this pointer weakly, so controller and grid do not hold each other alive. The
  // cast needs the controller to be owned by a shared_ptr already.
  selectIdentityCollectionView->delegate =
      std::dynamic_pointer_cast<SelectIdentityCollectionViewDelegate>(shared_from_this());
  myscrollview->addSubview(selectIdentityCollectionView);

  nextButton = std::make_shared<BaseButton>(
      ui::Rect(15, selectIdentityCollectionView->frame().maxY() + 30, w - 30, 50), "下一步", this,
      [this](ui::Control&) { nextAction(); });
  // Stays off until didSelectCollectionCell, so nextAction reads its id from a tapped entry and
  // not from the whole reply.
  nextButton->setEnabled(false);
  myscrollview->addSubview(nextButton);

  logoutButton = std::make_shared<ui::Button>(
      ui::Rect((v - 100) / 2, nextButton->frame().maxY() + 25, 100, 24));
  logoutButton->setTitle("退出登录", ui::kControlStateNormal);
  logoutButton->setTitleColor(ov::color::colorWithHex("5a70d6"), ui::kControlStateNormal);
  logoutButton->titleLabel()->setFont(ui::Font::systemFontOfSize(15));
  logoutButton->titleLabel()->setTextAlignment(ui::TextAlignment::Center);
  logoutButton->addTarget(this, [this](ui::Control&) { logOutAction(); },
                          ui::kControlEventTouchUpInside);
  myscrollview->addSubview(logoutButton);
}

void SelectIdentityViewController::getIdentityData() {
  // Clears the error view of an earlier failed try. The loop walks a copy of the list, since
  // removing a view changes the list it is in.
  for (auto& sub : std::vector<std::shared_ptr<ui::View>>(view()->subviews()))
    if (std::dynamic_pointer_cast<TErrorView>(sub)) sub->removeFromSuperview();
  GlobalUtils::showWithStatusUpLoad(kLoadingText);
  std::weak_ptr<SelectIdentityViewController> weak =
      std::static_pointer_cast<SelectIdentityViewController>(shared_from_this());
  TNetWorkManager::sharedClient()->httpGetRequset(
      AppConfig::apiUrl(kListPath),
      ns::Value::dict({{"sid", std::to_string(student_id)}}),
      [weak](const ns::Value& reply) {
        TVorClick::event("login", "role_select_success");
        // Closed before the controller is looked up, so the loading message also goes away when
        // the user has left the screen; the failure path does the same.
        GlobalUtils::dismiss();
        if (auto self = weak.lock()) self->updateUI(reply);
      },
      [weak](const std::string& message) {
        GlobalUtils::dismiss();
        TVorClick::event("login", "role_select_failed", ns::Value::dict({{"errMsg", message}}));
        auto self = weak.lock();
        if (!self) return;
        const auto screen = ui::Screen::main().bounds();
        const int32_t kind = OVCheckNetWork::dataNetworkTypeFromStatusBar() == 0 ? 0 : 8;
        auto error = std::make_shared<TErrorView>(
            ui::Rect(0, 64, screen.width(), screen.height() - 64), kind);
        error->setBackgroundColor(ui::Color::whiteColor());
        if (error->bgImage) error->bgImage->setHidden(true);
        // The error view hangs in this controller's view and owns the block, so a strong capture
        // would form a cycle.
        error->refreshBlock = [weak] {
          if (auto s = weak.lock()) s->getIdentityData();
        };
        self->view()->addSubview(error);
      });
}

void SelectIdentityViewController::updateUI(const ns::Value& reply) {
  const ns::Value name = reply["real_name"];
  real_name = name.isString() ? name.stringValue() : "";
  userNameLabel->setText("我是" + real_name + "的");
  // Until a row is tapped callDict is the whole reply; afterwards it is a single entry of
  // identity_list.
  callDict = reply;
  // Anything but a list becomes an empty array, so the grid shows no items and the bounds test on
  // a tap still works.
  identityArray = reply["identity_list"].isArray() ? reply["identity_list"] : ns::Value::array();
  selectIdentityCollectionView->identityArray = identityArray;
  selectIdentityCollectionView->reloadData();
}

void SelectIdentityViewController::didSelectCollectionCell(const ui::IndexPath& indexPath) {
  const int64_t row = indexPath.row;
  // A row outside the list gives an empty dictionary, so callDict does not keep the entry tapped
  // before.
  callDict = row >= 0 && row < static_cast<int64_t>(identityArray.count())
                 ? identityArray.at(static_cast<size_t>(row))
                 : ns::Value::dict({});
  nextButton->setEnabled(true);
}

ns::Value SelectIdentityViewController::chosenIdentityId() const {
  return ns::Value(callDict["id"].integerValue());
}

void SelectIdentityViewController::nextAction() {
  TVorClick::event("m_7Ku7HISV", "o_Eyn05O3t",
                   ns::Value::dict({{"etc", ns::Value::dict({{"s0", chosenIdentityId()}})}}));
}

void SelectIdentityViewController::logOutAction() {
  auto ask = std::make_shared<TMyPopAskView>();
  ask->titleLable()->setText(kLogoutConfirm);
  // Only confirming has a block, so cancelling leaves the session as it is. The block uses the app
  // delegate and not this controller, so it does not depend on the screen still being there.
  ask->confirmBlock = [] {
    TVorClick::event("personal", "quit_click");
    if (auto app = AppDelegate::shared()) {
      // Lets go of the signed-in screens before the login screen is shown.
      app->myTabBarController.reset();
      app->showLogController();
    }
  };
  ask->show();
}

// Gathers what the next screen needs from three places: the kind, parent id and number from this
// reply, the name and entry from the earlier list, and the student id of this screen. Nothing is
// pushed when no factory is set or the controller is not in a navigation stack.
void SelectIdentityViewController::pushPhoneStep(const ns::Value& reply, bool isFromInnerApp) {
  PhoneStepRequest request;
  request.kind = PhoneStepRequest::kindForReply(reply);
  request.student_id = student_id;
  request.parent_id = reply["parent_id"].integerValue();
  request.binding_mobile = reply["binding_mobile"];
  request.real_name = real_name;
  request.callDict = callDict;
  request.isFromInnerApp = isFromInnerApp;
  auto next = makePhoneStepScreen(request);
  auto nav = navigationController();
  if (next && nav) nav->pushViewController(next, true);
}
