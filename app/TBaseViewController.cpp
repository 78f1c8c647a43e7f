/*
 * Builds the common parts of a screen when its view loads and reads the sign-in state again at
 * each appearance, which can lead to the joined-class tip. Sharing goes either to a sheet, which
 * answers through the delegate methods, or to a direct post, which answers through
 * directShareFinished. Pupil registration fills in a shared handle, pushes the handle's controller
 * and then installs the callbacks. Those callbacks and the direct post's reply hold the screen
 * weakly, while the delayed network check holds it strongly.
 */
#include "app/TBaseViewController.h"

#include <algorithm>

#include "account/register/OVRegisterHandle.h"
#include "app/AppConfig.h"
#include "app/FrameLinks.h"
#include "app/GlobalUtils.h"
#include "app/OVServerSet.h"
#include "app/QDLoadingView.h"
#include "kit/Additions/ColorAdditions.h"
#include "kit/OVCheckNetWork.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/NavigationItem.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScrollView.h"

namespace {

using ov::color::hex;

}  // namespace

TBaseViewController::TBaseViewController() = default;

TBaseViewController::~TBaseViewController() {
  // The name saved by viewDidLoad is used because the derived part of the object is already
  // destroyed here, so a virtual call could no longer reach it. It is empty when the view was
  // never loaded.
  FrameLinks::console("*********************  dealloc viewConroller is [" +
                      (className_.empty() ? std::string("TBaseViewController") : className_) +
                      "] **********************");
}

void TBaseViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  className_ = className();
  if (auto nav = navigationController())
    nav->navigationBar()->setBarTint(ui::Color::whiteColor());

  ui::Rect screen = ui::Screen::main().bounds();
  imageBg = std::make_shared<ui::ImageView>(ui::Rect(0, 0, screen.width(), screen.height()));
  imageBg->setImage(ui::Image::named("bg_2.png"));
  // Added before createNavigetion adds the strip, so the strip lies above the background image.
  // Views a subclass adds after calling this method lie above both.
  view()->addSubview(imageBg);
  view()->setBackgroundColor(hex("F0EEF4"));
  leftBarHidden(false);
  createNavigetion();

  // The delayed call keeps the screen alive until it has run.
  if (auto self = std::static_pointer_cast<TBaseViewController>(weak_from_this().lock())) {
    // checkNetWork is virtual, so a subclass's override is what runs. It also runs when the user
    // has left the screen within the delay.
    dispatch::RunLoop::main().schedule(
        dispatch::Clock::now() + dispatch::seconds(kNetworkCheckDelay),
        [self] { self->checkNetWork(); });
  }
}

void TBaseViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::LightContent);
  baseLoginStatus = FrameLinks::loginStatus();
  // Only state 0 asks for the tip. The request is repeated at each appearance, but once the flag
  // is cleared it ends after a single read of the defaults.
  if (baseLoginStatus == 0)
    hasClazzTips();
}

void TBaseViewController::didReceiveMemoryWarning() {
  ui::ViewController::didReceiveMemoryWarning();
  FrameLinks::console("#############################didReceiveMemoryWarning on " + className() +
                      " ############################");
}

void TBaseViewController::setTitle(const std::string& title) {
  // The label is built on the first call; later calls change only its text and keep its width. On
  // a screen 375 wide that width is 375 - 120 = 255.
  if (norTitleLabel) {
    norTitleLabel->setText(title);
    return;
  }
  norTitleLabel =
      std::make_shared<ui::Label>(ui::Rect(0, 0, ui::Screen::main().bounds().width() - 120, 48));
  norTitleLabel->setText(title);
  norTitleLabel->setTextAlignment(ui::TextAlignment::Center);
  norTitleLabel->setTextColor(hex("ffffff"));
  norTitleLabel->setFont(ui::Font::systemFontOfSize(16));
  navigationItem().setTitleView(norTitleLabel);
}

void TBaseViewController::createNavigetion() {
  // The wider of the two is taken so the strip spans the screen even if the view is still
  // narrower: a view of 320 on a screen of 375 gives a strip of 375. A second call would add
  // another strip, and hiddenNavigetion and showNavigetion would then reach only the newer one.
  double width = std::max(view()->bounds().width(), ui::Screen::main().bounds().width());
  navView = std::make_shared<ui::View>(ui::Rect(0, 0, width, kNavViewHeight));
  navView->setBackgroundColor(hex(kNavColor));
  view()->addSubview(navView);
}

void TBaseViewController::hiddenNavigetion() {
  // navView is null until viewDidLoad has run, so an earlier call has no effect.
  if (navView)
    navView->setHidden(true);
}

void TBaseViewController::showNavigetion() {
  if (navView)
    navView->setHidden(false);
}

void TBaseViewController::leftBarHidden(bool hidden) {
  if (hidden) {
    // Both steps are needed: emptying the left items alone would let the system back button show
    // in their place.
    navigationItem().setLeftBarButtonItems({});
    navigationItem().setHidesBackButton(true);
    return;
  }
  navigationItem().setHidesBackButton(false);
  if (auto nav = navigationController()) {
    auto arrow = ui::Image::named("titlebar_back.png");
    // UIKit uses a custom back arrow only when the indicator and its transition mask are both set.
    // The bar belongs to the navigation controller, so the arrow also applies to the other screens
    // of the stack.
    nav->navigationBar()->setBackIndicatorImage(arrow);
    nav->navigationBar()->setBackIndicatorTransitionMaskImage(arrow);
  }
  // In UIKit a screen's back item is shown on the screen pushed above it, so the empty title
  // removes the text beside the arrow there.
  navigationItem().setBackBarButtonItem(
      std::make_shared<ui::BarButtonItem>("", ui::BarButtonItem::Style::Bordered));
}

void TBaseViewController::checkNetWork() {
  if (OVCheckNetWork::dataNetworkTypeFromStatusBar() == 0)
    GlobalUtils::showErrorWithStatus(kNoNetworkMessage);
}

bool TBaseViewController::navigationShouldPopOnBackButton() {
  GlobalUtils::dismiss();
  return true;
}

bool TBaseViewController::textFieldShouldReturn(ui::TextField& field) {
  field.resignFirstResponder();
  return true;
}

std::shared_ptr<ui::TextFieldDelegate> TBaseViewController::textFieldDelegate() {
  auto self = weak_from_this().lock();
  if (!self)
    return nullptr;
  // The result points at the delegate base of this object but shares ownership with the screen
  // itself, so no second owner is created. A screen without a shared_ptr owner gets null instead.
  return std::shared_ptr<ui::TextFieldDelegate>(self, static_cast<ui::TextFieldDelegate*>(this));
}

std::vector<std::string> TBaseViewController::sharePlatformsForChannel(int64_t channel) {
  switch (channel) {
    case 0:
      return {svc::kSharePlatformWeChatSession};
    case 1:
      return {svc::kSharePlatformWeChatTimeline};
    case 2:
      return {svc::kSharePlatformQzone};
    case 3:
      return {svc::kSharePlatformQQ};
    case 4:
      return {svc::kSharePlatformWeChatSession, svc::kSharePlatformWeChatTimeline,
              svc::kSharePlatformQQ, svc::kSharePlatformQzone};
    default:
      return {};
  }
}

void TBaseViewController::shareInfo(const std::string& url,
                                    const std::string& content,
                                    const std::string& title,
                                    int64_t channel) {
  auto& kit = svc::ShareKit::shared();
  std::vector<std::string> platforms = sharePlatformsForChannel(channel);
  // Title and link are set for all four platforms whatever the channel, so they are in place for a
  // direct post as well as for any choice made in the sheet.
  for (const char* p : {svc::kSharePlatformWeChatSession, svc::kSharePlatformWeChatTimeline,
                        svc::kSharePlatformQQ, svc::kSharePlatformQzone}) {
    kit.setShareTitle(p, title);
    kit.setShareUrl(p, url);
  }
  auto self = weak_from_this().lock();
  // Channel 4 brings four platforms to the sheet, while channel 2 skips this branch and posts to
  // Qzone alone.
  if (channel >= 4) {
    std::shared_ptr<svc::ShareSheetDelegate> delegate;
    // Shares ownership with the screen, as in textFieldDelegate; without an owner the delegate
    // stays null.
    if (self)
      delegate = std::shared_ptr<svc::ShareSheetDelegate>(
          self, static_cast<svc::ShareSheetDelegate*>(this));
    kit.presentShareSheet(self, kit.appKey(), content, "logo.png", platforms, delegate);
    return;
  }
  // The reply callback holds only a weak pointer, so a reply that arrives after the screen is gone
  // is dropped. The channel is captured by value for directShareFinished, where a subclass can
  // tell the posts apart.
  std::weak_ptr<ui::ViewController> weak = self;
  kit.postShare(platforms, content, "logo.png", self,
                [weak, channel](const svc::ShareResponse& response) {
                  if (auto screen = std::static_pointer_cast<TBaseViewController>(weak.lock()))
                    screen->directShareFinished(channel, response);
                });
}

// The base ignores the channel and logs success only; any other response code passes without a
// trace unless a subclass overrides this.
void TBaseViewController::directShareFinished(int64_t, const svc::ShareResponse& response) {
  if (response.responseCode == svc::kShareResponseSuccess)
    FrameLinks::console("分享成功！");
}

void TBaseViewController::didFinishShare(const svc::ShareResponse& response) {
  FrameLinks::console("分享回调函数");
  if (response.responseCode == svc::kShareResponseSuccess) {
    FrameLinks::console("分享成功");
    // Only a successful share made through the sheet is counted; direct posts go to
    // directShareFinished, which sends no event in the base.
    FrameLinks::event("notify", "message_push_share");
  } else {
    FrameLinks::console("分享失败");
  }
}

// The base leaves the share data untouched; a subclass can override this to change it for the
// chosen platform.
void TBaseViewController::didSelectSharePlatform(const std::string&, svc::ShareData&) {}

void TBaseViewController::goToLoginVC(const std::string& subTitle) {
  auto nav = navigationController();
  if (!nav)
    return;
  auto login = FrameLinks::makeInnerLoginScreen(subTitle);
  if (!login)
    return;
  // Must be set before the push, since UIKit reads it while pushing. Without a navigation
  // controller or a login screen the method has returned before this point.
  login->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(login, true);
}

TBaseViewController::RegisterEnvironment TBaseViewController::registerEnvironmentFor(
    const std::string& environmentName) {
  // Staging differs from production only in the type, as both use the configured salt; only "test"
  // brings its own. The name must match exactly, so "Test" falls through to production.
  if (environmentName == "staging")
    return {OVRegisterHandle::kStaging, AppConfig::signingSalt()};
  if (environmentName == "test")
    return {OVRegisterHandle::kTest, OVServerSet::kTestSigningSalt};
  return {OVRegisterHandle::kProd, AppConfig::signingSalt()};
}

void TBaseViewController::registerStudentAction() {
  // The handle is shared, so each call overwrites the settings and callbacks left by an earlier
  // one. The settings go in before its controller is asked for below.
  handle = OVRegisterHandle::sharedRegisterHandle();
  RegisterEnvironment env = registerEnvironmentFor(kBuildEnvironmentName);
  handle->setEnvironmentType(env.type);
  handle->setAppName("OrvantaParent");
  handle->setSecretKey(env.secretKey);
  // A missing version is passed as an empty string, as are a missing local address and a missing
  // settings path further down.
  handle->setAppVersion(GlobalUtils::getAppVersion().value_or(""));
  handle->setUuid(GlobalUtils::getDeviceIMei());
  handle->setLocalIP(ns::UserDefaults::standard()->stringForKey(kLocalRequestUrlKey).value_or(""));
  handle->setKtwelve(1);
  handle->setStyleType(1);
  handle->setSettingUrl(
      ns::Bundle::main().pathForResource("OVRegisterSetting", "json").value_or(""));

  if (auto nav = navigationController())
    nav->pushViewController(handle->registerController(), true);

  // The handle stores these callbacks and the screen stores the handle, so a strong capture would
  // let the two keep each other alive. Each callback locks the pointer when it runs and does
  // nothing once the screen is gone.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  auto screen = [weak]() -> std::shared_ptr<TBaseViewController> {
    return std::static_pointer_cast<TBaseViewController>(weak.lock());
  };
  handle->setLoginBlock(
      [screen](const std::shared_ptr<ui::ViewController>&, const std::optional<std::string>&) {
        // The handle is checked too, since it is a public member and may have been reset by then.
        if (auto self = screen(); self && self->handle)
          self->handle->clearController();
      });
  handle->setClickBlock([screen](const std::string& module, const std::string& op,
                                 const std::optional<std::string>& errMsg) {
    if (!screen())
      return;
    // Without an error message a null value is passed rather than a dictionary with an empty
    // entry.
    FrameLinks::event(module, op, errMsg ? ns::Value::dict({{"errMsg", *errMsg}}) : ns::Value());
  });
  handle->setJumpToCustomServiceBlock(
      [screen](const std::shared_ptr<ui::ViewController>&, const std::string& para) {
        auto self = screen();
        if (!self)
          return;
        FrameLinks::event("personal", "online_svr_click");
        auto nav = self->navigationController();
        if (!nav)
          return;
        if (auto page = FrameLinks::makeCustomerServiceScreen(para))
          nav->pushViewController(page, true);
      });
}

void TBaseViewController::hasClazzTips() {
  auto defaults = ns::UserDefaults::standard();
  if (!defaults->boolForKey(kIsFromStuRegiterKey))
    return;
  // Taken before the tip shows: the tip's own screen appears at once and
  // asks again.
  defaults->setBool(false, kIsFromStuRegiterKey);
  ns::Value child = FrameLinks::currentChild();
  const ns::Value& clazzName = child["clazz_name"];
  // The flag is already cleared here, so a child with clazz_id 0 or an unusable class name shows
  // no tip, and later appearances do not try again.
  if (child["clazz_id"].longLongValue() > 0 && GlobalUtils::isLegalString(clazzName)) {
    if (auto tip = FrameLinks::makeHasClazzScreen()) {
      // The tip gets a navigation controller of its own because it is presented over this screen,
      // not pushed onto its stack.
      auto wrapper = std::make_shared<ui::NavigationController>(tip);
      presentViewController(wrapper, true);
    }
  }
}
