#pragma once
// The payment result screen ("支付结果"), pushed by a web page screen when
// WeChat reports a payment as taken. WeChat's word is not the platform's, so
// the screen asks the app API at once whether the order is paid (the
// order-tail check) and shows one of three states: paid, not paid, or
// undetermined when the check failed. Its own header bar stands in for the
// navigation bar, which is hidden while the screen shows; it is left only
// through its buttons: the order details, paying again, refreshing the
// result, the online customer service and back to the first screen.
//
// Each state view is built the first time it shows and keeps the reply it
// was built with.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/TBaseViewController.h"
#include "platform/foundation/Value.h"

namespace ui {
class Button;
class View;
}  // namespace ui

class PayResultViewController : public TBaseViewController {
 public:
  static constexpr const char* kTitle = "支付结果";
  static constexpr const char* kHeaderColor = "5a70d6";
  static constexpr const char* kButtonColor = "5a70d6";
  static constexpr const char* kLineColor = "dcdcdc";
  static constexpr const char* kTextColor = "2c2c2c";
  static constexpr double kPictureWidth = 210;
  static constexpr double kPictureHeight = 158;
  static constexpr double kPictureTop = 40;
  static constexpr double kMargin = 20;
  static constexpr double kTextInset = 35;
  static constexpr double kMaxTextHeight = 160;
  static constexpr double kButtonHeight = 48;
  static constexpr double kTextFontSize = 225.0 / 14;
  static constexpr double kButtonFontSize = 255.0 / 14;
  static constexpr double kServiceWidth = 100;
  static constexpr double kServiceHeight = 30;
  static constexpr const char* kUnknownText =
      "暂时无法获取支付结果，请稍后刷新结果。仍然失败可以联系客服。";
  // Analytics module of the screen's events.
  static constexpr const char* kModule = "payment";

  // The order {"orderId", "orderType"}, set before the push.
  ns::Value orderDic;
  // The reply of the last check; nil after a failed one.
  ns::Value payResultDict;
  std::shared_ptr<ui::View> successView;
  std::shared_ptr<ui::View> faileView;
  std::shared_ptr<ui::View> unKnowView;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Runs the order-tail check and shows the state of its status.
  void checkPayResult();
  void showSuccessView();
  void showFaileView();
  void showUnKnowView();

  // "查看详情": the paid orders ("ORDER_VIEW") or the reply's "url" in a
  // notice page ("WEB_VIEW").
  void gotoOrderList();
  // "重新支付": back to the page that asked for the payment.
  void rePayOrder();
  // "返回首页": the first screen of the navigation stack.
  void goHome();
  // "刷新结果": the check again.
  void tryCheckPayResult();
  // "在线客服": the customer-service page.
  void onelineKefu();

 private:
  // What one state shows; the buttons' frames are laid out from `layout`.
  enum class Layout { Pair, WideRight, Undetermined };
  struct Button {
    std::string title;
    void (PayResultViewController::*action)();
  };
  struct StateLook {
    std::string picture;
    std::string text;
    std::optional<Button> left;
    Button right;
    Layout layout;
  };

  std::shared_ptr<ui::View> buildStateView(const StateLook& look);
  std::shared_ptr<ui::Button> makeButton(const Button& entry, const ui::Rect& frame);
  // Records the state's event, takes the other states away and adds `own`
  // (built by `build` the first time).
  void showState(std::shared_ptr<ui::View>& own,
                 const char* label,
                 const std::function<StateLook()>& build);
  void event(const char* label) const;
};
