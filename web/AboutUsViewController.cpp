#include "web/AboutUsViewController.h"

#include "app/GlobalUtils.h"
#include "app/StartupSettings.h"
#include "kit/Additions/ColorAdditions.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

namespace {

using ov::color::hex;

}  // namespace

void AboutUsViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle(kTitle);
  steupUI();
}

std::string AboutUsViewController::versionText() {
  return kVersionPrefix + GlobalUtils::getAppVersion().value_or("");
}

void AboutUsViewController::steupUI() {
  const ui::Rect screen = ui::Screen::main().bounds();
  const double w = screen.width();
  const double h = screen.height();

  // On a screen 320 points wide the logo starts at x = 110. It ends at y = 234, so the version
  // line starts at 244 and the white bar at 304.
  auto logo = std::make_shared<ui::ImageView>(ui::Rect{(w - 100) / 2, 134, 100, 100});
  logo->setImage(ui::Image::named("logo.png"));
  logo->layer().cornerRadius = 10;
  // Without clipping, the rounded corners would not cut the picture itself.
  logo->setClipsToBounds(true);
  view()->addSubview(logo);

  versionLabel = std::make_shared<ui::Label>(ui::Rect{0, logo->frame().maxY() + 10, w, 30});
  versionLabel->setTextAlignment(ui::TextAlignment::Center);
  versionLabel->setTextColor(ui::Color::grayColor());
  versionLabel->setText(versionText());
  view()->addSubview(versionLabel);

  auto bar = std::make_shared<ui::View>(ui::Rect{0, versionLabel->frame().maxY() + 30, w, 55});
  bar->setBackgroundColor(ui::Color::whiteColor());
  view()->addSubview(bar);
  auto contact = std::make_shared<ui::Label>(ui::Rect{10, 0, 100, 55});
  contact->setText(kContactTitle);
  contact->setTextAlignment(ui::TextAlignment::Left);
  bar->addSubview(contact);

  phoneButton = std::make_shared<ui::Button>(ui::Rect{w - 140, 0, 140, 55});
  phoneButton->setTitle(StartupSettings::servicePhone(), ui::kControlStateNormal);
  phoneButton->setTitleColor(hex("5a70d6"), ui::kControlStateNormal);
  // The controller owns the button and the button keeps its handler, so a strong capture would
  // form a cycle. shared_from_this() needs a shared_ptr to own the controller already when the
  // view loads.
  std::weak_ptr<AboutUsViewController> weak =
      std::static_pointer_cast<AboutUsViewController>(shared_from_this());
  phoneButton->addTarget(
      this,
      [weak](ui::Control&) {
        if (auto self = weak.lock())
          self->callAction();
      },
      ui::kControlEventTouchUpInside);
  bar->addSubview(phoneButton);

  auto footer = std::make_shared<ui::ImageView>(ui::Rect{(w - 258) / 2, h - 48 - 15, 258, 48});
  footer->setImage(ui::Image::named("copyRight.png"));
  view()->addSubview(footer);
}

void AboutUsViewController::callAction() {
  ui::Application::shared().openURL(kCallScheme + StartupSettings::servicePhoneDigits());
}
