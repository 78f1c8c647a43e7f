/*
 * Asks for the payment result as soon as the screen loads and swaps one of three state views in
 * below a fixed header. The answer travels from checkPayResult into payResultDict, then through
 * one of the show methods to showState, which builds a missing view with buildStateView and
 * makeButton. Button taps come back as member functions of this controller, and the refresh button
 * starts the same check again. payResultDict must be set before a state is shown, because the view
 * builders and gotoOrderList read it.
 */
#include "web/PayResultViewController.h"

#include <algorithm>

#include "app/TVorClick.h"
#include "kit/Additions/ColorAdditions.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextMeasurer.h"
#include "web/MyOrderWebController.h"
#include "web/NotiWebviewController.h"
#include "web/PayOrder.h"
#include "web/TCustomerServiceCenterController.h"

namespace {

using ov::color::hex;

// Values of the reply's "type". showSuccessView uses them to choose the buttons and gotoOrderList
// to choose the target page, so a new value that offers details needs a case in both.
constexpr const char* kOrderView = "ORDER_VIEW";
constexpr const char* kWebView = "WEB_VIEW";
constexpr const char* kNoneView = "NONE_VIEW";

}  // namespace

void PayResultViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle(kTitle);

  const double width = view()->frame().width();
  // The bar is 100 points wider than the view, but the title label keeps the view's width, so the
  // title is centred on the screen and not on the bar.
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, width + 100, kNavViewHeight));
  header->setBackgroundColor(hex(kHeaderColor));
  auto title = std::make_shared<ui::Label>(ui::Rect(0, 20, width, 44));
  title->setText(kTitle);
  title->setTextColor(ui::Color::whiteColor());
  title->setFont(ui::Font::systemFontOfSize(16));
  title->setTextAlignment(ui::TextAlignment::Center);
  header->addSubview(title);
  view()->addSubview(header);

  checkPayResult();
}

void PayResultViewController::viewWillAppear(bool animated) {
  TBaseViewController::viewWillAppear(animated);
  // Paired with viewWillDisappear, which brings the bar back for the screen that follows. Outside
  // a navigation stack both do nothing more than the base class.
  if (auto nav = navigationController())
    nav->setNavigationBarHidden(true, animated);
}

void PayResultViewController::viewWillDisappear(bool animated) {
  TBaseViewController::viewWillDisappear(animated);
  if (auto nav = navigationController())
    nav->setNavigationBarHidden(false, animated);
}

// ---------------------------------------------------------------- check

void PayResultViewController::checkPayResult() {
  // A weak reference lets the screen go away while the check is pending; the late answer is then
  // dropped. The base class hands out a ViewController pointer, hence the cast in the block.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  std::make_shared<PayOrder>()->checkPayResult(
      orderDic, [weak](const ns::Value& reply, int64_t status) {
        auto self = std::static_pointer_cast<PayResultViewController>(weak.lock());
        if (!self)
          return;
        // Stored before the state is chosen, since the success and failure builders read their
        // text from it.
        self->payResultDict = reply;
        if (status == PayOrder::kPaid)
          self->showSuccessView();
        else if (status == PayOrder::kUnpaid)
          self->showFaileView();
        else if (status == PayOrder::kCheckFailed)
          self->showUnKnowView();
      });
}

// ---------------------------------------------------------------- states

void PayResultViewController::event(const char* label) const {
  TVorClick::event(kModule, label);
}

void PayResultViewController::showState(std::shared_ptr<ui::View>& own,
                                        const char* label,
                                        const std::function<StateLook()>& build) {
  // Recorded each time a state is shown, so a refresh that ends in the same state counts again.
  event(label);
  // The loop compares the addresses of the members, not the views they hold, to leave `own` in
  // place. A state that has not been shown yet is null and is passed over.
  for (auto* state : {&successView, &faileView, &unKnowView}) {
    if (state != &own && *state)
      (*state)->removeFromSuperview();
  }
  // `build` runs only for a missing view, and it runs before showState returns. The builders can
  // therefore capture a plain `this`.
  if (!own)
    own = buildStateView(build());
  view()->addSubview(own);
}

void PayResultViewController::showSuccessView() {
  showState(successView, "pay_result_success", [this] {
    // The type decides the buttons: "ORDER_VIEW" and "WEB_VIEW" give details on the left and home
    // on the right, "NONE_VIEW" gives one wide home button, and any other value leaves home alone
    // at half width on the right.
    const ns::Value type = payResultDict["type"];
    const bool details = type == ns::Value(kOrderView) || type == ns::Value(kWebView);
    StateLook look{"pay_success.png",
                   ov::dict::stringValueForKey(payResultDict, "content", ""),
                   std::nullopt,
                   {"返回首页", &PayResultViewController::goHome},
                   type == ns::Value(kNoneView) ? Layout::WideRight : Layout::Pair};
    if (details)
      look.left = Button{"查看详情", &PayResultViewController::gotoOrderList};
    return look;
  });
}

void PayResultViewController::showFaileView() {
  showState(faileView, "pay_result_failed", [this] {
    return StateLook{"pay_wrong.png",
                     ov::dict::stringValueForKey(payResultDict, "content", ""),
                     Button{"重新支付", &PayResultViewController::rePayOrder},
                     {"返回首页", &PayResultViewController::goHome},
                     Layout::Pair};
  });
}

void PayResultViewController::showUnKnowView() {
  // Captures nothing: a failed check has a nil reply, so the text is a constant.
  showState(unKnowView, "pay_result_abnormal", [] {
    return StateLook{"pay_unknown.png",
                     kUnknownText,
                     Button{"刷新结果", &PayResultViewController::tryCheckPayResult},
                     {"返回首页", &PayResultViewController::goHome},
                     Layout::Undetermined};
  });
}

std::shared_ptr<ui::Button> PayResultViewController::makeButton(const Button& entry,
                                                                const ui::Rect& frame) {
  auto button = std::make_shared<ui::Button>(ui::Button::Type::Custom);
  button->setFrame(frame);
  button->setTitle(entry.title, ui::kControlStateNormal);
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // The controller owns the button through its view tree, so a strong reference in this block
  // would form a cycle and keep both alive. The action is copied because `entry` may be a
  // temporary, as it is for the service button.
  button->addTarget(
      this,
      [weak, action = entry.action](ui::Control&) {
        if (auto self = std::static_pointer_cast<PayResultViewController>(weak.lock()))
          ((*self).*action)();
      },
      ui::kControlEventTouchUpInside);
  return button;
}

std::shared_ptr<ui::View> PayResultViewController::buildStateView(const StateLook& look) {
  const ui::Rect screen = ui::Screen::main().bounds();
  const double width = screen.width();
  auto state = std::make_shared<ui::View>(ui::Rect(0, kNavViewHeight, width, screen.height()));

  // Frames in this method are relative to the state view and stack downwards. At width 375 the
  // picture starts at x = (375 - 210) / 2 = 82.5 and ends at y = 40 + 158 = 198, which puts the
  // line at 228.
  auto picture = std::make_shared<ui::ImageView>(
      ui::Rect((width - kPictureWidth) / 2, kPictureTop, kPictureWidth, kPictureHeight));
  picture->setImage(ui::Image::named(look.picture));
  state->addSubview(picture);

  const double lineY = picture->frame().maxY() + 30;
  auto line = std::make_shared<ui::View>(ui::Rect(kMargin, lineY, width - 2 * kMargin, 2));
  line->setBackgroundColor(hex(kLineColor));
  state->addSubview(line);

  const ui::Font textFont = ui::Font::systemFontOfSize(kTextFontSize);
  const double textWidth = width - 2 * kTextInset;
  // The measured height is capped, so long server text cannot push the buttons down without limit.
  // With the line at 228, the text starts at 250 and the buttons start at 440 at the latest (250 +
  // 160 + 30).
  const double textHeight = std::min(
      ui::TextMeasurer::boundingSize(look.text, textFont, textWidth).height, kMaxTextHeight);
  auto text = std::make_shared<ui::Label>(
      ui::Rect(kTextInset, line->frame().maxY() + 20, textWidth, textHeight));
  text->setText(look.text);
  text->setTextColor(hex(kTextColor));
  text->setFont(textFont);
  // Zero lifts the line limit, so the label can wrap over the height measured above.
  text->setNumberOfLines(0);
  text->setTextAlignment(ui::TextAlignment::Center);
  state->addSubview(text);

  const double buttonY = text->frame().maxY() + 30;
  // The 60 is three margins of 20: left, middle and right. At width 375 each half is 157.5 wide,
  // the left button ends at 177.5 and the right one starts at 197.5. In the undetermined layout
  // the left button is only 127.5 wide, which widens the gap to 50.
  const double half = (width - 60) / 2;
  const double leftWidth = look.layout == Layout::Undetermined ? (width - 120) / 2 : half;
  const ui::Rect rightFrame = look.layout == Layout::WideRight
                                  ? ui::Rect(kMargin, buttonY, width - 2 * kMargin, kButtonHeight)
                                  : ui::Rect(width - kMargin - half, buttonY, half, kButtonHeight);
  std::vector<std::shared_ptr<ui::Button>> buttons;
  if (look.left)
    buttons.push_back(makeButton(*look.left, ui::Rect(kMargin, buttonY, leftWidth, kButtonHeight)));
  buttons.push_back(makeButton(look.right, rightFrame));
  // The service button is made after this loop, so it gets no filled background and sets its own
  // grey title.
  for (const auto& button : buttons) {
    button->setBackgroundColor(hex(kButtonColor));
    button->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
    button->titleLabel()->setFont(ui::Font::systemFontOfSize(kButtonFontSize));
    state->addSubview(button);
  }

  // The service button sits 30 below the row, at buttonY + 78.
  if (look.layout == Layout::Undetermined) {
    auto service = makeButton({"在线客服", &PayResultViewController::onelineKefu},
                              ui::Rect((width - kServiceWidth) / 2, buttonY + kButtonHeight + 30,
                                       kServiceWidth, kServiceHeight));
    service->setTitleColor(ui::Color::grayColor(), ui::kControlStateNormal);
    service->titleLabel()->setFont(ui::Font::systemFontOfSize(kTextFontSize));
    state->addSubview(service);
  }
  return state;
}

// ---------------------------------------------------------------- buttons

void PayResultViewController::gotoOrderList() {
  event("pay_result_paid");
  auto nav = navigationController();
  if (!nav)
    return;
  // Read at the moment of the tap. A type other than the two below records the event but opens
  // nothing.
  const ns::Value type = payResultDict["type"];
  if (type == ns::Value(kOrderView)) {
    auto orders = std::make_shared<MyOrderWebController>();
    orders->isPaid = true;
    nav->pushViewController(orders, true);
  } else if (type == ns::Value(kWebView)) {
    auto page = std::make_shared<NotiWebviewController>();
    page->linkUrl = ov::dict::stringValueForKey(payResultDict, "url", "");
    // Must be set before the push, which is when the navigation controller takes it into account.
    page->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(page, true);
  }
}

void PayResultViewController::rePayOrder() {
  event("pay_result_unpaid");
  // Goes back one level only, unlike goHome, which drops the whole stack down to its root.
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}

void PayResultViewController::goHome() {
  event("pay_result_index");
  if (auto nav = navigationController())
    nav->popToRootViewControllerAnimated(true);
}

void PayResultViewController::tryCheckPayResult() {
  event("pay_result_reload");
  // The present state view stays until the answer arrives; only then does showState replace it.
  checkPayResult();
}

void PayResultViewController::onelineKefu() {
  event("pay_result_question");
  // Pushed on top, so this screen and its result are still there when the user comes back.
  if (auto nav = navigationController())
    nav->pushViewController(std::make_shared<TCustomerServiceCenterController>(), true);
}
