/*
 * Lets a parent set a new password for the current child, shown with picture, name, balance and
 * number. viewDidLoad builds the views, fills them from the stored child and requests the balance,
 * whose outcome decides where the number row sits through setXuehaoLayout. sendBtnClick compares
 * the two entries and sends one of them with the child's id. While the screen is visible, keyboard
 * notifications shift the whole view so that the second field stays in sight.
 */
#include "account/ResetChildPwdController.h"

#include <cmath>

#include "account/ChildrenModel.h"
#include "app/AppConfig.h"
#include "app/Common/ViewCategory.h"
#include "app/GlobalUtils.h"
#include "app/LocalGlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "kit/Additions/ColorAdditions.h"
#include "platform/services/ImageDownloader.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextField.h"

ResetChildPwdController::~ResetChildPwdController() { unobserveAllNotifications(); }

void ResetChildPwdController::buildViews() {
  const double w = ui::Screen::main().bounds().width();
  userNameAndIconBtn = std::make_shared<ui::Button>(ui::Rect(0, kHeaderY, w, kHeaderHeight));
  view()->addSubview(userNameAndIconBtn);
  userIcon = std::make_shared<ui::ImageView>(
      ui::Rect(20, kHeaderY + std::floor((kHeaderHeight - 54) / 2), 54, 54));
  view()->addSubview(userIcon);
  // Name, balance and number, one row each, 21 points from the header's top
  // and bottom edges and 7 apart.
  userName = std::make_shared<ui::Label>(ui::Rect(88, kHeaderY + 21, w - 108, kRowHeight));
  view()->addSubview(userName);
  xueDouLabel =
      std::make_shared<ui::Label>(ui::Rect(88, userName->frame().maxY() + 7, w - 108, kRowHeight));
  view()->addSubview(xueDouLabel);
  // The y of 0 is provisional, since viewWillLayoutSubviews places this row from the header's
  // bottom edge.
  userIdLabel = std::make_shared<ui::Label>(ui::Rect(88, 0, w - 108, kRowHeight));
  view()->addSubview(userIdLabel);
  setXuehaoLayout(kBalanceShownOffset);
  tipsLabel = std::make_shared<ui::Label>(ui::Rect(20, 210, w - 40, 40));
  tipsLabel->setNumberOfLines(0);
  view()->addSubview(tipsLabel);
  pwdField = std::make_shared<ui::TextField>(ui::Rect(20, 260, w - 40, 44));
  pwdField->setPlaceholder("请输入新密码");
  pwdField->secureTextEntry = true;
  pwdField->setDelegate(textFieldDelegate());
  view()->addSubview(pwdField);
  secondPwdField = std::make_shared<ui::TextField>(ui::Rect(20, 314, w - 40, 44));
  secondPwdField->setPlaceholder("请再次输入新密码");
  secondPwdField->secureTextEntry = true;
  secondPwdField->setDelegate(textFieldDelegate());
  view()->addSubview(secondPwdField);
  sendBtn = std::make_shared<ui::Button>(ui::Rect(20, 388, w - 40, 50));
  sendBtn->setTitle("确认修改", ui::kControlStateNormal);
  sendBtn->addTarget(this, [this](ui::Control&) { sendBtnClick(); },
                     ui::kControlEventTouchUpInside);
  view()->addSubview(sendBtn);
}

// Stores the gap between the number row and the bottom of the header and asks for a layout pass,
// which does the actual move. Before the view is loaded the value is just kept for the first pass.
void ResetChildPwdController::setXuehaoLayout(double constant) {
  xuehaoLayout_ = constant;
  if (isViewLoaded())
    view()->setNeedsLayout();
}

void ResetChildPwdController::viewWillLayoutSubviews() {
  TBaseViewController::viewWillLayoutSubviews();
  // A layout pass can come before buildViews has created these views.
  if (!userIdLabel || !userNameAndIconBtn)
    return;
  const ui::Rect header = userNameAndIconBtn->frame();
  const ui::Rect f = userIdLabel->frame();
  // Measured upwards from the header's bottom: with that edge at 200, an offset of 20 and a row
  // height of 20, y is 160 and the row ends at 180.
  userIdLabel->setFrame({f.x(), header.maxY() - xuehaoLayout_ - f.height(), f.width(), f.height()});
}

void ResetChildPwdController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  view()->setBackgroundColor(ov::color::colorWithHex("ffffff"));
  // Has to precede the rest of the method, which fills in the labels, picture and button created
  // here.
  buildViews();
  // Behind every other view: a tap on the background ends editing.
  auto bg = std::make_shared<ui::Button>(ui::Screen::main().bounds());
  bg->setBackgroundColor(ui::Color::clearColor());
  bg->addTarget(this, [this](ui::Control&) { bgAction(); }, ui::kControlEventTouchUpInside);
  view()->insertSubviewAtIndex(bg, 0);

  setTitle(kTitle);
  xueDouLabel->setText("正在获取学豆");
  sendBtn->setBackgroundColor(ov::color::colorWithHex("5a70d6"));
  app::view::setRoundImage(*userIcon);
  userIcon->layer().borderWidth = 2;
  userIcon->layer().borderColor = ui::Color::grey(0, 0.1);

  auto child = ChildrenModel::fromDictionary(LocalGlobalUtils::getCurrentChildren());
  // Read once on loading, and used for both the balance and the reset request, so a later change
  // of the current child does not redirect the new password to another child.
  selectedId = child->student_id;
  const std::string name = child->real_name.value_or("");
  userName->setText(name);
  tipsLabel->setText(name + "忘记密码？帮他/她重置一个新密码");
  tipsLabel->setFont(ui::Font::systemFontOfSize(15));
  svc::ImageDownloader::shared().setImageWithURL(userIcon, child->img_url.value_or(""));
  userIdLabel->setText("学号：" + std::to_string(selectedId));
  getUserIntegralWithUserId(selectedId);
}

void ResetChildPwdController::viewWillAppear(bool animated) {
  TBaseViewController::viewWillAppear(animated);
  // Clears earlier registrations first, so that repeated appearances do not deliver a notification
  // twice.
  unobserveAllNotifications();
  observeNotification(ui::kKeyboardWillShowNotification);
  observeNotification(ui::kKeyboardWillHideNotification);
}

void ResetChildPwdController::viewDidDisappear(bool animated) {
  TBaseViewController::viewDidDisappear(animated);
  // Without this, a keyboard opened on another screen would shift this one while it is hidden.
  unobserveAllNotifications();
}

void ResetChildPwdController::getUserIntegralWithUserId(int64_t userId) {
  std::weak_ptr<ResetChildPwdController> weak =
      std::static_pointer_cast<ResetChildPwdController>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kIntegralPath), ns::Value::dict({{"sid", ns::Value(userId)}}),
      [weak](const ns::Value& reply) {
        auto self = weak.lock();
        if (!self || reply["result"].stringValue() != "success") return;
        self->xueDouLabel->setText("学豆：" + reply["usable"].description());
        // Restores the offset that leaves room for the balance row.
        self->setXuehaoLayout(kBalanceShownOffset);
      },
      [weak](const std::string& message) {
        if (auto self = weak.lock()) {
          // Without a balance the row is taken out, and the number row moves to the offset meant
          // for the shorter list.
          self->xueDouLabel->removeFromSuperview();
          self->setXuehaoLayout(kBalanceRemovedOffset);
        }
        GlobalUtils::showErrorWithStatus(message);
      });
}

void ResetChildPwdController::sendBtnClick() {
  const std::string first = pwdField->text();
  const std::string second = secondPwdField->text();
  // Empty fields are reported before the comparison, so the mismatch message appears when both are
  // filled but differ.
  if (!GlobalUtils::checkFilled({{first, "请填写新密码"}, {second, "请再次输入新密码"}}))
    return;
  if (first != second) {
    GlobalUtils::showErrorWithStatus("两次输入的密码不一致");
    return;
  }
  view()->endEditing(true);
  GlobalUtils::showWithStatus("正在修改");
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kResetPath),
      ns::Value::dict({{"sid", ns::Value(selectedId)}, {"pwd", first}}),
      [](const ns::Value&) {
        GlobalUtils::dismiss();
        GlobalUtils::showSuccessWithStatus("修改成功");
        TVorClick::event("personal", "childpw_reset_success");
      },
      [](const std::string& message) {
        GlobalUtils::dismiss();
        GlobalUtils::showErrorWithStatus(message);
      });
}

void ResetChildPwdController::handleNotification(const ns::Notification& n) {
  if (ov::is(n, ui::kKeyboardWillShowNotification)) {
    const double duration = ui::Keyboard::animationDuration(n.userInfo);
    // A notification without an end frame counts as a keyboard of height 0.
    const double keyboard = ui::Keyboard::frameEnd(n.userInfo).value_or(ui::Rect{}).height();
    auto super = secondPwdField->superview();
    const double bottom =
        super ? super->convertRectToView(secondPwdField->frame(), view().get()).maxY()
              : secondPwdField->frame().maxY();
    const double screenHeight = ui::Screen::main().bounds().height();
    // The second field ends at 358. With a 260-point keyboard the sum is 628, so a 667-point
    // screen needs no shift and a 568-point screen moves up by 60.
    if (keyboard + bottom + 10 > screenHeight) {
      // Far enough up that the second field stays 10 points above the keyboard.
      auto v = view();
      const double shift = -(keyboard + bottom + 10 - screenHeight);
      ui::View::animateWithDuration(
          duration, [v, shift] { v->setTransform(ui::AffineTransform::translation(0, shift)); });
    }
  } else if (ov::is(n, ui::kKeyboardWillHideNotification)) {
    auto v = view();
    ui::View::animateWithDuration(ui::Keyboard::animationDuration(n.userInfo),
                                  [v] { v->setTransform(ui::AffineTransform::identity()); });
  }
}

void ResetChildPwdController::bgAction() { view()->endEditing(true); }
