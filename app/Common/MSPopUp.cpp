/*
 * Fetches the current activity message, keeps it in showDic and puts it on screen as a pop-up with
 * one button. updataMsg stores the message and calls showPopMsg, which gives up without clearing
 * showDic when the moment is wrong, so a later call can try again. A tap on the button ends in
 * btnClick, which opens the link and clears showDic. The screen and the pop-up are held weakly, so
 * both may be gone by the time they are needed.
 */
#include "app/Common/MSPopUp.h"

#include "app/AppHooks.h"
#include "app/Common/MSPopView.h"
#include "app/FrameLinks.h"
#include "kit/Additions/ColorAdditions.h"
#include "kit/Additions/ImageAdditions.h"
#include "platform/services/ImageCache.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

namespace {

bool nonEmptyString(const ns::Value& v) {
  return v.isString() && !v.string().empty();
}

}  // namespace

std::shared_ptr<MSPopUp> MSPopUp::shareMSPopUp() {
  // Process-wide: never destroyed, so nothing alive at exit finds it gone.
  static const auto* shared = new std::shared_ptr<MSPopUp>(std::make_shared<MSPopUp>());
  return *shared;
}

void MSPopUp::updataMsg() {
  // The reply goes to the shared instance, whichever object this was called on.
  std::weak_ptr<MSPopUp> weak = shareMSPopUp();
  FrameLinks::fetchPopMessage([weak](const ns::Value& message) {
    if (auto self = weak.lock()) {
      self->showDic = message;
      self->showPopMsg();
    }
  });
}

void MSPopUp::clearOldMsg() {
  FrameLinks::clearPopMessages();
}

bool MSPopUp::isCurrentViewControllerVisible() const {
  auto vc = showViewController.lock();
  // Checking isViewLoaded first keeps this query from loading the view and makes the dereference
  // below valid.
  if (!vc || !vc->isViewLoaded())
    return false;
  return vc->viewIfLoaded()->window() != nullptr;
}

void MSPopUp::showPopMsg() {
  if (auto window = AppHooks::appWindow(); window && window->viewWithTag(kSplashTag))
    return;
  if (showDic.isNil() || !isCurrentViewControllerVisible())
    return;
  // One pop-up at a time: the one on screen already shows this message.
  if (auto onScreen = msPopView.lock(); onScreen && onScreen->superviewPtr())
    return;

  auto pop = std::make_shared<MSPopView>();
  // The close handler keeps its own copy, so it reports the message this pop-up was built from
  // even if showDic has changed since.
  ns::Value message = showDic;
  pop->BlockCloseButtonClick = [message] { FrameLinks::event("pop_up", "click_close", message); };

  const ns::Value& imgUrl = message["imgUrl"];
  if (nonEmptyString(imgUrl)) {
    auto key = svc::ImageCache::keyForURL(imgUrl.string());
    // The picture is taken from the disk cache alone; when it is not there the pop-up appears
    // without one.
    if (auto picture = svc::ImageCache::shared().imageFromDiskCacheForKey(key))
      pop->setImage(picture);
  }
  pop->showCloseButton = true;
  if (nonEmptyString(message["content"]))
    pop->detailLabel()->setText(message["content"].string());
  if (nonEmptyString(message["title"]))
    pop->titleLabel()->setText(message["title"].string());

  auto button = std::make_shared<ui::Button>();
  button->setBackgroundImage(
      ov::image::createImageWithColor(
          ov::color::colorWithHex("5a70d6").value_or(ui::Color::blueColor())),
      ui::kControlStateNormal);
  button->setBackgroundImage(ui::Image::named("btn_confirm_highlighted"),
                             ui::kControlStateHighlighted);
  const ns::Value& btnContent = message["btnContent"];
  if (btnContent.isString())
    button->setTitle(btnContent.string(), ui::kControlStateNormal);
  std::weak_ptr<MSPopUp> weak = shareMSPopUp();
  button->addTarget(
      this,
      [weak](ui::Control&) {
        if (auto self = weak.lock())
          self->btnClick();
      },
      ui::kControlEventTouchUpInside);
  // Set before show, because the layout calls buttons(), which would build the default cancel and
  // confirm pair for an empty row.
  pop->setButtons({button});

  pop->show();
  msPopView = pop;
  FrameLinks::savePopMessage(message);
  FrameLinks::event("pop_up", "pop_activities", message);
}

void MSPopUp::btnClick() {
  FrameLinks::event("pop_up", "click_on_the_button", showDic);
  // This refers to a value inside showDic, so showDic may be cleared only after the link has been
  // used.
  const ns::Value& link = showDic["linkUrl"];
  if (nonEmptyString(link)) {
    // Stays null when the screen is gone or has no navigation controller; openWebPage is called
    // all the same.
    std::shared_ptr<ui::NavigationController> nav;
    if (auto vc = showViewController.lock())
      nav = vc->navigationController();
    FrameLinks::openWebPage(ns::Value::dict({{"url", link}}), nav);
  }
  showDic = ns::Value();
  // This button does not go through the pop-up's finish, so the pop-up has to be removed here.
  if (auto pop = msPopView.lock())
    pop->removeFromSuperview();
}
