/*
 * Builds the frame shared by the registration screens and gives subclasses helpers for button taps
 * and failed requests. The callbacks hold the screen weakly, so they neither keep it alive nor act
 * after it is gone. Back button and edge swipe both end in the virtual actionBack(sender), so one
 * override changes both.
 */
#include "account/register/OVRegisterBaseController.h"

#include "account/register/OVRegisterHUD.h"
#include "account/register/OVRegisterImage.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/NavigationItem.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/View.h"

void OVRegisterBaseController::viewDidLoad() {
  auto root = view();
  root->setBackgroundColor(ui::Color::whiteColor());
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  auto self = [weak] { return std::static_pointer_cast<OVRegisterBaseController>(weak.lock()); };

  auto back = ui::Button::buttonWithType(ui::Button::Type::Custom);
  back->setFrame({0, 0, 30, 30});
  back->setImage(OVRegisterImage::imageNamed("reg_login_navi_back"), ui::kControlStateNormal);
  back->setImage(OVRegisterImage::imageNamed("reg_login_navi_back_highlighted"),
                 ui::kControlStateHighlighted);
  // actionBack is overloaded; naming the class explicitly lets the compiler pick the version that
  // takes a sender.
  onTap<OVRegisterBaseController>(*back, &OVRegisterBaseController::actionBack);
  navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(back));

  auto swipe = std::make_shared<ui::ScreenEdgePanGestureRecognizer>([self](ui::GestureRecognizer& g) {
    // A pan reports several states during one swipe; acting only on the first keeps one swipe from
    // going back more than once.
    if (g.state() != ui::GestureRecognizer::State::Began)
      return;
    if (auto s = self())
      s->actionBack();
  });
  swipe->edges = ui::kRectEdgeLeft;
  root->addGestureRecognizer(swipe);

  auto image = OVRegisterImage::imageNamedNoStretching("reg_login_bottom_bg");
  bottomBg = std::make_shared<ui::ImageView>(image);
  double screenWidth = ui::Screen::main().bounds().size.width;
  double height = 0;
  // Keeps the picture's proportions: a 750 by 300 image on a screen 375 wide becomes 150 high.
  // Without an image, or with one of zero width, the height stays 0 and the division is skipped.
  if (image && image->size().width > 0)
    height = screenWidth * image->size().height / image->size().width;
  ui::Rect bounds = root->bounds();
  bottomBg->setFrame({0, bounds.size.height - height, bounds.size.width, height});
  root->addSubview(bottomBg);
}

// The switch is global, not per view, so an earlier false does not carry over into this screen.
void OVRegisterBaseController::viewWillAppear(bool) { ui::View::setAnimationsEnabled(true); }

void OVRegisterBaseController::actionBack(const void*) {
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}

void OVRegisterBaseController::addTapAction(
    ui::Control& control,
    const void* target,
    std::function<void(OVRegisterBaseController&, ui::Control&)> action) {
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  control.addTarget(
      target,
      [weak, action = std::move(action)](ui::Control& sender) {
        if (auto s = std::static_pointer_cast<OVRegisterBaseController>(weak.lock()))
          action(*s, sender);
      },
      ui::kControlEventTouchUpInside);
}

OVRegisterBaseController::RequestFailure OVRegisterBaseController::hideLoadingAndShowError() {
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // Code and error are ignored; the user sees only the message.
  return [weak](int64_t, const ns::Error&, const std::string& message) {
    auto s = weak.lock();
    if (!s)
      return;
    OVRegisterHUD::dismissHUDFromView(s->view());
    OVRegisterHUD::showErrorMsg(message);
  };
}

void OVRegisterBaseController::actionBack() {
  view()->endEditing(true);
  // The argument selects the virtual overload; without it this method would call itself.
  actionBack(nullptr);
}
