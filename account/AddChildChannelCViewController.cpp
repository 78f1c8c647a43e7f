/*
 * Shows a form for binding a child, with three ways forward: verify an existing account, register
 * a new one through the inherited handle, or sign in with no child. The first two can end in the
 * identity-selection screen, which receives the child's id and a phone number; the third stores
 * the session from the reply and shows the tab controller. loginMobile and isFromInnerApp are read
 * when a flow runs, so whoever creates the screen sets them beforehand. Each flow starts only
 * while this controller is on top of its navigation stack, and callbacks that use the controller
 * hold it weakly.
 */
#include "account/AddChildChannelCViewController.h"

#include "account/CodeLoginSelectIdentityCollectionView.h"
#include "account/PLNLeftIconLogView.h"
#include "account/SignInHandOver.h"
#include "account/register/OVRegisterHandle.h"
#include "account/register/OVRegisterResult.h"
#include "app/AppConfig.h"
#include "app/Common/BaseButton.h"
#include "app/Common/ViewCategory.h"
#include "app/GlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "kit/Additions/ColorAdditions.h"
#include "kit/Additions/ImageAdditions.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextField.h"

namespace {

using ov::color::hex;

}  // namespace

// Ends the keyboard observations begun in viewDidLoad before the object they would call goes away.
AddChildChannelCViewController::~AddChildChannelCViewController() { unobserveAllNotifications(); }

void AddChildChannelCViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  view()->setBackgroundColor(ui::Color::whiteColor());
  setTitle("");
  // The views come first: handleNotification passes pswField on, so the field has to exist before
  // keyboard notifications are observed.
  steupUI();
  observeNotification(ui::kKeyboardWillShowNotification);
  observeNotification(ui::kKeyboardWillHideNotification);
}

void AddChildChannelCViewController::steupUI() {
  const double v = view()->bounds().width();
  const auto screen = ui::Screen::main().bounds();
  const double w = screen.width();
  const double hs = screen.height();

  // Each row is placed from the bottom of the one above, so changing one height moves all that
  // follow: the heading spans y 84 to 114, sub 124 to 144, nameField 164 to 224, pswField 224 to
  // 284, bind 302 to 352 and reg 372 to 422.
  auto heading = std::make_shared<ui::Label>(ui::Rect(24, 84, v, 30));
  heading->setText("孩子使用Orvanta");
  heading->setTextColor(hex("555555"));
  heading->setFont(ui::Font::boldSystemFontOfSize(15));
  heading->setTextAlignment(ui::TextAlignment::Left);
  view()->addSubview(heading);

  auto sub = std::make_shared<ui::Label>(ui::Rect(24, heading->frame().maxY() + 10, v, 20));
  sub->setText("绑定孩子账号免费接收作业报告和老师通知");
  sub->setTextColor(hex("555555"));
  sub->setFont(ui::Font::boldSystemFontOfSize(15));
  sub->setTextAlignment(ui::TextAlignment::Left);
  view()->addSubview(sub);

  nameField = PLNLeftIconLogView::leftIconLogViewWithIcon(nullptr);
  nameField->setFrame({24, sub->frame().maxY() + 20, w - 48, 60});
  nameField->textField->setPlaceholder("请输入孩子学号/手机号");
  nameField->textField->setDelegate(textFieldDelegate());
  view()->addSubview(nameField);

  pswField = PLNLeftIconLogView::passwordRowWithIcon(nullptr, textFieldDelegate());
  pswField->setFrame({24, nameField->frame().maxY(), w - 48, 60});
  view()->addSubview(pswField);

  auto bind = std::make_shared<BaseButton>(ui::Rect(24, pswField->frame().maxY() + 18, w - 48, 50),
                                           kBindTitle, this,
                                           [this](ui::Control&) { addChildAction(); });
  view()->addSubview(bind);

  auto reg = std::make_shared<BaseButton>(ui::Rect(24, bind->frame().maxY() + 20, w - 48, 50),
                                          kRegisterTitle, this,
                                          [this](ui::Control&) { registerStudentAction(); });
  // One white image serves both states, so a press does not change the background; the border and
  // title share one colour, which makes this an outlined button.
  auto white = ov::image::createImageWithColor(ui::Color::whiteColor());
  reg->setBackgroundImage(white, ui::kControlStateNormal);
  reg->setBackgroundImage(white, ui::kControlStateHighlighted);
  reg->layer().borderWidth = 1;
  reg->layer().borderColor = hex("5a70d6");
  reg->setTitleColor(hex("5a70d6"), ui::kControlStateNormal);
  view()->addSubview(reg);

  // Placed from the bottom of the screen instead of from reg: on a 375 by 667 screen the frame
  // starts at x = 37.5, y = 622.
  auto direct = std::make_shared<ui::Button>(ui::Rect((w - 300) / 2, hs - 45, 300, 30));
  direct->setTitle(kDirectTitle, ui::kControlStateNormal);
  direct->setTitleColor(hex("5a70d6"), ui::kControlStateNormal);
  direct->titleLabel()->setFont(ui::Font::systemFontOfSize(22.5 / 1.4));
  direct->setImage(ui::Image::named("login_direction"), ui::kControlStateNormal);
  // A left inset of 270 in a button 300 wide leaves the image the last 30 points, at the
  // right-hand end.
  direct->imageEdgeInsets = ui::EdgeInsets{0, 270, 0, 0};
  direct->addTarget(this, [this](ui::Control&) { registerAccountChannelC(); },
                    ui::kControlEventTouchUpInside);
  view()->addSubview(direct);
}

// Compares addresses, and also answers false when there is no navigation controller, in which case
// none of the three actions starts.
bool AddChildChannelCViewController::isTopScreen() const {
  auto nav = navigationController();
  return nav && nav->topViewController().get() == this;
}

void AddChildChannelCViewController::addChildAction() {
  if (!isTopScreen()) return;
  TVorClick::event("m_7Ku7HISV", "o_PzzJEjNj");
  const std::string account = nameField->text();
  const std::string password = pswField->text();
  // Each value is paired with its own prompt. A false answer ends the action before the keyboard
  // closes or a request goes out.
  if (!GlobalUtils::checkFilled(
          {{account, "输入孩子学号/手机号"}, {password, "请填写孩子账号密码"}}))
    return;
  view()->endEditing(true);
  GlobalUtils::showWithStatus("正在绑定");
  // shared_from_this needs the controller to be owned by a shared_ptr. The weak copy lets a reply
  // arrive after the screen is gone without having kept it alive.
  std::weak_ptr<AddChildChannelCViewController> weak =
      std::static_pointer_cast<AddChildChannelCViewController>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kVerifyPath),
      ns::Value::dict({{"user_code", account}, {"passwd", password}}),
      [weak](const ns::Value& reply) {
        // An empty "result" also arrives here: the HUD goes in every case.
        GlobalUtils::dismiss();
        // Taken after the dismiss, so the HUD also goes when the screen no longer exists.
        auto self = weak.lock();
        if (!self || reply["result"].stringValue() != "success") return;
        if (!reply["need_load_identity"].boolValue()) return;
        TVorClick::event("m_7Ku7HISV", "o_D8OUE9r5",
                         ns::Value::dict({{"etc", ns::Value::dict({{"s0", "addchild"}})}}));
        auto next = std::make_shared<CodeLoginSelectIdentityCollectionView>();
        // The id comes from the reply and not from the typed text, because the user may have
        // entered a phone number instead of a student number.
        next->student_id = reply["student_id"].integerValue();
        next->mobile = self->loginMobile;
        next->isFromInnerApp = self->isFromInnerApp;
        if (auto nav = self->navigationController()) nav->pushViewController(next, true);
      },
      [](const std::string& message) {
        // This handler captures nothing, so the error is shown and logged even if the screen was
        // released while waiting.
        GlobalUtils::dismiss();
        GlobalUtils::showErrorWithStatus(message);
        TVorClick::event("personal", "add_child_wrong", ns::Value::dict({{"errMsg", message}}));
      });
}

void AddChildChannelCViewController::registerStudentAction() {
  if (!isTopScreen()) return;
  TVorClick::event("m_7Ku7HISV", "o_RrgAZHi9");
  // Must run first: the setters below dereference handle, which this method does not create
  // itself.
  TBaseViewController::registerStudentAction();
  std::weak_ptr<AddChildChannelCViewController> weak =
      std::static_pointer_cast<AddChildChannelCViewController>(shared_from_this());
  // The controller holds handle and handle keeps the block, so a strong capture here would form a
  // reference cycle.
  handle->setRegisterBlock([weak](const OVRegisterResult& result) {
    auto self = weak.lock();
    if (!self) return;
    // Written only once a registration has reported its result and this controller still exists.
    ns::UserDefaults::standard()->setBool(true, kIsFromStuRegiterKey);
    if (self->handle) self->handle->clearController();
    TVorClick::event("m_7Ku7HISV", "o_D8OUE9r5",
                     ns::Value::dict({{"etc", ns::Value::dict({{"s0", "registchild"}})}}));
    auto next = std::make_shared<CodeLoginSelectIdentityCollectionView>();
    // Wrapping userId in a Value lets integerValue turn it into a number. The phone number passed
    // on is the one just registered, where addChildAction passes loginMobile.
    next->student_id = ns::Value(result.userId).integerValue();
    next->mobile = result.userMobile;
    next->isFromInnerApp = self->isFromInnerApp;
    if (auto nav = self->navigationController()) nav->pushViewController(next, false);
  });
  // Neither argument is used: a login from the registration flow simply closes that flow and
  // returns to the root screen.
  handle->setLoginBlock(
      [weak](const std::shared_ptr<ui::ViewController>&, const std::optional<std::string>&) {
        auto self = weak.lock();
        if (!self) return;
        if (self->handle) self->handle->clearController();
        if (auto nav = self->navigationController()) nav->popToRootViewControllerAnimated(true);
      });
}

void AddChildChannelCViewController::registerAccountChannelC() {
  if (!isTopScreen()) return;
  TVorClick::event("m_7Ku7HISV", "o_orNuxBso");
  GlobalUtils::showWithStatus("加载中...");
  // Copied so that the success handler needs no reference to the controller: the session is stored
  // and the tabs appear even if this screen is released before the reply.
  const std::string mobile = loginMobile;
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kRegisterPath, 2),
      ns::Value::dict({{"mobile", mobile}, {"uuid", GlobalUtils::getDeviceIMei()}}),
      [mobile](const ns::Value& reply) {
        // The number and session are stored before the tab controller is shown, so whatever it
        // loads can already find them.
        ns::UserDefaults::standard()->setString(mobile, kLoginMobileKey);
        GlobalUtils::dismiss();
        SignInHandOver::storeSession(reply);
        SignInHandOver::showTabController();
      },
      [](const std::string& message) {
        GlobalUtils::dismiss();
        GlobalUtils::showErrorWithStatus(message);
      });
}

void AddChildChannelCViewController::handleNotification(const ns::Notification& n) {
  // Showing and hiding both arrive here, and the notification is passed along to tell them apart.
  // pswField is the lower of the two inputs, so it is the one to keep clear of the keyboard.
  app::view::keepFieldAboveKeyboard(*this, n, pswField);
}
