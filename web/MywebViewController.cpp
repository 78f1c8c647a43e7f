/*
 * Opens the page at url when the view loads, so url must be set beforehand, and builds a share
 * button for the navigation bar.
 */
#include "web/MywebViewController.h"

#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/NavigationItem.h"

void MywebViewController::viewDidLoad() {
  BaseWebViewController::viewDidLoad();
  setOpenUrlStr(url);
}

void MywebViewController::createRightButton() {
  // A button from an earlier call leaves its superview before btnRight is replaced.
  if (btnRight)
    btnRight->removeFromSuperview();
  btnRight = std::make_shared<ui::Button>(ui::Button::Type::Custom);
  btnRight->setFrame(ui::Rect(0, 0, kShareButtonSize, kShareButtonSize));
  btnRight->setBackgroundImage(ui::Image::named("notify_share"), ui::kControlStateNormal);
  btnRight->setBackgroundColor(ui::Color::clearColor());
  // The controller owns the button, so a strong capture in the handler would keep both alive in a
  // cycle.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  btnRight->addTarget(
      this,
      [weak](ui::Control&) {
        if (auto self = std::static_pointer_cast<MywebViewController>(weak.lock()))
          self->shareAction();
      },
      ui::kControlEventTouchUpInside);
  navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(btnRight));
}
