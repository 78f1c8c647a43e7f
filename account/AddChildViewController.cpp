/*
 * Takes a child's account and password, posts them, and on success either opens the identity step
 * or announces the new child and returns to the root screen. Registering a new pupil goes through
 * the inherited handle, whose two blocks lead to the identity step or back down the navigation
 * stack. The input lives in nameField and pswField, which setupUI creates, so the actions need
 * viewDidLoad to have run. Callbacks that touch the screen hold it weakly and leave it alone once
 * it is gone.
 */
#include "account/AddChildViewController.h"

#include "account/PLNLeftIconLogView.h"
#include "account/UserCenterSelectIdentityViewController.h"
#include "account/register/OVRegisterHandle.h"
#include "account/register/OVRegisterResult.h"
#include "app/AppConfig.h"
#include "app/Common/BaseButton.h"
#include "app/GlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "kit/Additions/ColorAdditions.h"
#include "kit/Additions/NotificationAdditions.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextField.h"

void AddChildViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setupUI();
  view()->setBackgroundColor(ui::Color::whiteColor());
}

void AddChildViewController::setupUI() {
  setTitle(kTitle);
  const auto screen = ui::Screen::main().bounds();
  const double w = screen.width();
  const double hs = screen.height();
  // colorWithHex gives an optional, so black stands in if the text cannot be parsed.
  const auto blue = ov::color::colorWithHex("5a70d6").value_or(ui::Color::blackColor());

  // Added first, this full-screen button lies behind the other views and receives the taps they do
  // not take; bgAction then closes the keyboard.
  auto bg = std::make_shared<ui::Button>(screen);
  bg->addTarget(this, [this](ui::Control&) { bgAction(); }, ui::kControlEventTouchUpInside);
  view()->addSubview(bg);

  nameField = PLNLeftIconLogView::leftIconLogViewWithIcon(ui::Image::named("login_me.png"));
  nameField->setFrame({24, 114, w - 48, 60});
  nameField->textField->setPlaceholder("请输入孩子学号");
  nameField->textField->returnKeyType = ui::ReturnKeyType::Next;
  nameField->textField->setDelegate(textFieldDelegate());
  view()->addSubview(nameField);

  pswField =
      PLNLeftIconLogView::passwordRowWithIcon(ui::Image::named("login_lock"), textFieldDelegate());
  pswField->setFrame({24, nameField->frame().maxY(), w - 48, 60});
  view()->addSubview(pswField);

  // The rows chain downwards from nameField: it spans y 114 to 174, pswField 174 to 234, add 260
  // to 310 and reg 336 to 386.
  auto add = std::make_shared<BaseButton>(ui::Rect(24, pswField->frame().maxY() + 26, w - 48, 50),
                                          kAddTitle, this, [this](ui::Control&) { addChild(); });
  view()->addSubview(add);

  auto reg = std::make_shared<ui::Button>(ui::Rect(24, add->frame().maxY() + 26, w - 48, 50));
  reg->setTitle(kRegisterTitle, ui::kControlStateNormal);
  reg->setTitleColor(blue, ui::kControlStateNormal);
  reg->titleLabel()->setFont(ui::Font::systemFontOfSize(28.5 / 1.4));
  reg->layer().borderWidth = 1;
  reg->layer().borderColor = blue;
  reg->addTarget(this, [this](ui::Control&) { registerStudentAction(); },
                 ui::kControlEventTouchUpInside);
  view()->addSubview(reg);

  // Anchored to the bottom edge, ending 30 points above it: on a screen 568 high it spans y 488 to
  // 538. A line count of 0 removes the limit, so the text's own line break takes effect.
  auto note = std::make_shared<ui::Label>(ui::Rect(24, hs - 80, w - 48, 50));
  note->setText("已有学生账号请不要重复注册\n若忘记密码可以在个人中心里重置");
  note->setNumberOfLines(0);
  note->setTextAlignment(ui::TextAlignment::Center);
  note->setFont(ui::Font::systemFontOfSize(15));
  view()->addSubview(note);
}

bool AddChildViewController::textFieldShouldReturn(ui::TextField& field) {
  // Fields are told apart by address. Return in the account field moves on to the password, and
  // any other field gets the base class's handling.
  if (&field == nameField->textField.get()) {
    pswField->textField->becomeFirstResponder();
    return true;
  }
  return TBaseViewController::textFieldShouldReturn(field);
}

void AddChildViewController::bgAction() { view()->endEditing(true); }

void AddChildViewController::addChild() {
  const std::string account = nameField->text();
  const std::string password = pswField->text();
  if (!GlobalUtils::checkFilled({{account, "请填写孩子账号"}, {password, "请填写孩子账号密码"}}))
    return;
  view()->endEditing(true);
  GlobalUtils::showWithStatus("正在添加");
  // A strong pointer here would keep the screen alive until the reply; with a weak one the handler
  // has to lock it before each use.
  std::weak_ptr<AddChildViewController> weak =
      std::static_pointer_cast<AddChildViewController>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kAddPath),
      ns::Value::dict({{"sid", account}, {"passwd", password}}),
      [weak, account](const ns::Value& reply) {
        // An empty "result" also arrives here: the HUD goes in every case.
        GlobalUtils::dismiss();
        auto self = weak.lock();
        if (!self || reply["result"].stringValue() != "success") return;
        // May be null if the screen has left its stack. The events and the notification below
        // still go out then, and only the navigation is skipped.
        auto nav = self->navigationController();
        // When an identity is still to be chosen, kNotiAddChild is not posted here and the flow
        // continues on the next screen.
        if (reply["need_load_identity"].boolValue()) {
          TVorClick::event("login", "role_add_select");
          auto next = std::make_shared<UserCenterSelectIdentityViewController>();
          // The typed account itself serves as the child's id. It was captured at the tap, so
          // later edits to the field have no effect; integerValue turns text such as "12345" into
          // the number 12345.
          next->student_id = ns::Value(account).integerValue();
          next->selectType = 1;
          if (nav) nav->pushViewController(next, true);
        } else {
          TVorClick::event("personal", "add_child_success");
          // Posted before the pop, so observers are told of the new child before the return to the
          // root screen begins.
          ov::postNotification(kNotiAddChild);
          if (nav) nav->popToRootViewControllerAnimated(true);
        }
      },
      [](const std::string& message) {
        GlobalUtils::dismiss();
        GlobalUtils::showErrorWithStatus(message);
        TVorClick::event("personal", "add_child_wrong", ns::Value::dict({{"errMsg", message}}));
      });
}

void AddChildViewController::registerStudentAction() {
  // The base call comes first because handle is dereferenced below and is not created in this
  // method.
  TBaseViewController::registerStudentAction();
  TVorClick::event("register", "register_add");
  std::weak_ptr<AddChildViewController> weak =
      std::static_pointer_cast<AddChildViewController>(shared_from_this());
  // Both blocks capture weakly: handle belongs to the controller, and a strong capture would make
  // each keep the other alive.
  handle->setRegisterBlock([weak](const OVRegisterResult& result) {
    auto self = weak.lock();
    if (!self) return;
    if (self->handle) self->handle->clearController();
    auto next = std::make_shared<UserCenterSelectIdentityViewController>();
    next->student_id = ns::Value(result.userId).integerValue();
    next->selectType = 1;
    // Set only on the registration path; addChild leaves this flag at its default.
    next->isUnbindStudentUser = true;
    if (auto nav = self->navigationController()) nav->pushViewController(next, false);
  });
  handle->setLoginBlock([weak](const std::shared_ptr<ui::ViewController>&,
                               const std::optional<std::string>& userId) {
    auto self = weak.lock();
    if (!self) return;
    if (self->handle) self->handle->clearController();
    // Puts the reported account into the form, replacing what was typed. Without a userId the
    // field is emptied.
    self->nameField->textField->setText(userId.value_or(""));
    auto nav = self->navigationController();
    // Index 1 is the screen directly above the root, and the size check keeps that index valid.
    // With a stack of root, A and this screen, the pop goes back to A; with only root and this
    // screen, index 1 is this screen itself, which stays with its field filled in.
    if (nav && nav->viewControllers().size() > 1)
      nav->popToViewController(nav->viewControllers()[1].get(), true);
  });
}
