/*
 * Tells the parent which class the current child has joined and leads on to the student app. The
 * frame gets a factory for the screen, and the layout is built once when the view loads, from the
 * stored current child. Closing and opening the app both end in dismissTip, which removes the
 * whole presented stack when there is one.
 */
#include "account/HasClazzViewController.h"

#include "account/ChildrenModel.h"
#include "app/FrameLinks.h"
#include "app/LocalGlobalUtils.h"
#include "app/StartupSettings.h"
#include "app/TVorClick.h"
#include "kit/Additions/ColorAdditions.h"
#include "kit/Additions/ImageAdditions.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"

namespace {

using ov::color::hex;

}  // namespace

std::string HasClazzViewController::studentAppUrl() {
  return LocalGlobalUtils::studentAppLink(LocalGlobalUtils::kOpenStudentAppMain).value_or("");
}

// Registers a factory, not a screen, so each request from the frame builds a new tip. The
// factory's string argument is ignored. This has to run before the frame asks for the screen.
void HasClazzViewController::installFrameLink() {
  FrameLinks::setMakeHasClazzScreen(
      [](const std::string&) -> std::shared_ptr<ui::ViewController> {
        return std::make_shared<HasClazzViewController>();
      });
}

void HasClazzViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle("");
  steupUI();
  // The bar can go because steupUI draws a close button of its own.
  if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
  hiddenNavigetion();
  view()->setBackgroundColor(ui::Color::whiteColor());
}

void HasClazzViewController::steupUI() {
  const double width = view()->bounds().width();
  // With no stored child this is an empty model, and the title falls back to the fixed words
  // between the two names.
  auto child = ChildrenModel::fromDictionary(LocalGlobalUtils::getCurrentChildren());

  closeButton = std::make_shared<ui::Button>(ui::Rect(width - 40, 30, 25, 25));
  auto closeImage = std::make_shared<ui::ImageView>(ui::Rect(5, 5, 14, 14));
  closeImage->setImage(ui::Image::named("closeButton.png"));
  closeButton->addSubview(closeImage);
  closeButton->addTarget(this, [this](ui::Control&) { closeAction(); },
                         ui::kControlEventTouchUpInside);
  view()->addSubview(closeButton);

  titleLabel = std::make_shared<ui::Label>(ui::Rect(30, 75, width - 60, 30));
  titleLabel->setText(child->real_name.value_or("") + "已成功加入" +
                      child->clazz_name.value_or(""));
  titleLabel->setFont(ui::Font::systemFontOfSize(18.75));
  titleLabel->setTextColor(hex("383647"));
  titleLabel->setTextAlignment(ui::TextAlignment::Center);
  view()->addSubview(titleLabel);

  // The height keeps the 542 by 283 proportions: a 375-point view gives a width of 315 and a
  // height of about 164.5.
  auto picture = std::make_shared<ui::ImageView>(ui::Rect(
      30, titleLabel->frame().maxY() + 30, width - 60, (width - 60) * 283 / 542));
  picture->setImage(ui::Image::named("RegSuccessTipsBg.png"));
  view()->addSubview(picture);
  // The logo is a subview of the picture, so it is centred in the picture's own coordinates: at a
  // width of 315 its x is (315 - 113) / 2 = 101.
  auto logo = std::make_shared<ui::ImageView>(ui::Rect(
      (picture->frame().width() - 113) / 2, (picture->frame().height() - 113) / 2, 113, 113));
  logo->setImage(ui::Image::named("studentLogo.png"));
  picture->addSubview(logo);

  auto text = std::make_shared<ui::Label>(
      ui::Rect(30, picture->frame().maxY() + 30, width - 60, 60));
  text->setText("使用Orvanta学生App\n查看作业内容、完成老师布置的习题");
  text->setNumberOfLines(2);
  text->setTextAlignment(ui::TextAlignment::Center);
  text->setFont(ui::Font::systemFontOfSize(225.0 / 14));
  text->setTextColor(hex("999999"));
  view()->addSubview(text);

  // Each part hangs from the bottom of the one above, so a changed height moves everything below
  // it. On a 375-point view the text ends near 389.5 and this button starts near 438.5.
  useButton = std::make_shared<ui::Button>(ui::Rect(15, text->frame().maxY() + 49, width - 30, 50));
  useButton->setTitle("立即使用", ui::kControlStateNormal);
  useButton->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(20));
  useButton->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
  // Solid images stand in for a background colour because a button takes background images per
  // state, which gives the darker shade while pressed.
  useButton->setBackgroundImage(ov::image::createImageWithColor(hex("5a70d6")),
                                ui::kControlStateNormal);
  useButton->setBackgroundImage(ov::image::createImageWithColor(hex("455cc4")),
                                ui::kControlStateHighlighted);
  useButton->addTarget(this, [this](ui::Control&) { immediatelyUseAction(); },
                       ui::kControlEventTouchUpInside);
  view()->addSubview(useButton);
}

void HasClazzViewController::closeAction() {
  // Logged here and not in dismissTip, which also runs when the parent goes on to the student app.
  TVorClick::event("register", "complete_close");
  dismissTip();
}

void HasClazzViewController::dismissTip() {
  // The tip is the root of its own presented stack: the stack goes.
  if (auto nav = navigationController())
    nav->dismissViewControllerAnimated(true);
  else
    dismissViewControllerAnimated(true);
}

void HasClazzViewController::immediatelyUseAction() { openStudentClient(); }

void HasClazzViewController::openStudentClient() {
  const std::string url = studentAppUrl();
  // Tested once and captured, so the question, the logged event and the opened address agree with
  // each other.
  const bool installed = ui::Application::shared().canOpenURL(url);
  if (!installed) TVorClick::event("register", "gotostu_fail");
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  LocalGlobalUtils::showStudentAppAsk(installed, [weak, installed, url] {
    TVorClick::event("register", installed ? "gotostu_success" : "gotostu_download");
    // The tip is dismissed before the other app or the download page opens. If the screen is
    // already gone, the address is still opened.
    if (auto self = std::static_pointer_cast<HasClazzViewController>(weak.lock()))
      self->dismissTip();
    ui::Application::shared().openURL(installed ? url : StartupSettings::studentAppDownloadUrl());
  });
}
