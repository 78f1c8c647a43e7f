/*
 * Adapts the login screen for use inside the app: it hides the skip button and logo, shows the
 * navigation bar and adds a line of text given by the caller. Each override runs the base step
 * first and then adjusts its result.
 */
#include "account/InnerLoginViewController.h"

#include "app/FrameLinks.h"
#include "kit/Additions/ColorAdditions.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

void InnerLoginViewController::installFrameLink() {
  FrameLinks::setMakeInnerLoginScreen(
      [](const std::string& subTitle) -> std::shared_ptr<ui::ViewController> {
        // Both fields are set before the screen is handed out, because steupUI reads subTitle
        // while building the view.
        auto screen = std::make_shared<InnerLoginViewController>();
        screen->isFromInnerApp = true;
        screen->subTitle = subTitle;
        return screen;
      });
}

void InnerLoginViewController::viewDidLoad() {
  LoginViewController::viewDidLoad();
  setTitle(kInnerTitle);
}

void InnerLoginViewController::viewWillAppear(bool animated) {
  LoginViewController::viewWillAppear(animated);
  showNavigetion();
}

void InnerLoginViewController::steupUI() {
  LoginViewController::steupUI();
  noLoginBtn->setHidden(true);
  logoImageView->setHidden(true);
  subTitleLabel = std::make_shared<ui::Label>(ui::Rect(24, 94, view()->bounds().width(), 30));
  subTitleLabel->setText(subTitle);
  subTitleLabel->setTextColor(ov::color::colorWithHex("555555").value_or(ui::Color::blackColor()));
  subTitleLabel->setFont(ui::Font::boldSystemFontOfSize(15));
  subTitleLabel->setTextAlignment(ui::TextAlignment::Left);
  view()->addSubview(subTitleLabel);
  const auto screen = ui::Screen::main().bounds();
  // The login box moves down 40 points to make room for the text, and stays at the top when the
  // text is empty.
  loginBoxView->setFrame({0, subTitle.empty() ? 0.0 : 40.0, screen.width(), screen.height()});
}
