/*
 * Opens the customer service chat page with a query built from the user id and the optional para,
 * and controls how the screen is left. Page events seen while the screen is in view fill the three
 * ids and the rating permission. Both ways back meet in actionBack, which tells the page to close
 * and then goes to popVc directly or by way of the rating pop-up.
 */
#include "web/TCustomerServiceCenterController.h"

#include "app/FrameLinks.h"
#include "app/StartupSettings.h"
#include "app/TUserModel.h"
#include "kit/Additions/NotificationAdditions.h"
#include "kit/Additions/StringAdditions.h"
#include "platform/foundation/JSON.h"
#include "platform/uikit/NavigationController.h"
#include "web/OVPopViewInCustomerService.h"
#include "web/PLNWebView.h"
#include "web/WBExternal.h"

// Registers a factory that sets nothing but para, so a screen opened through it leaves with the
// default pop count of 1. It has to run before FrameLinks is asked for this screen.
void TCustomerServiceCenterController::installFrameLink() {
  FrameLinks::setMakeCustomerServiceScreen(
      [](const std::string& para) -> std::shared_ptr<ui::ViewController> {
        auto screen = std::make_shared<TCustomerServiceCenterController>();
        screen->para = para;
        return screen;
      });
}

TCustomerServiceCenterController::TCustomerServiceCenterController() {
  // Only popVc takes this screen away, never the edge swipe.
  keepsSwipeBackOff = true;
}

TCustomerServiceCenterController::~TCustomerServiceCenterController() {
  unobserveAllNotifications();
}

int64_t TCustomerServiceCenterController::numberOfVcToPop() {
  // The correction is made on reading, so popVc can count on at least 1 whatever the setter was
  // given.
  if (numberOfVcToPop_ <= 0)
    numberOfVcToPop_ = 1;
  return numberOfVcToPop_;
}

std::string TCustomerServiceCenterController::pageQuery(const std::string& userId,
                                                        const std::optional<std::string>& para) {
  // Keys and values are encoded, so a value cannot add, override or cut
  // parameters ("&", "=", "#").
  std::string extra;
  if (para) {
    if (auto decoded = ov::str::URLDecodedString(*para)) {
      auto parsed = ns::JSON::parse(*decoded);
      if (parsed.ok() && parsed.value().isDictionary()) {
        // Each pair is put before the text so far: {"a":"x","b":"y"} gives "&a=x" first and then
        // "&b=y&a=x".
        for (const auto& [key, value] : parsed.value().entries())
          extra = "&" + ov::str::URLEncodedString(key) + "=" +
                  ov::str::URLEncodedString(value.description()) + extra;
      }
    }
  }
  return "?userId=" + ov::str::URLEncodedString(userId) + "&fromType=" + kFromType + extra;
}

void TCustomerServiceCenterController::viewDidLoad() {
  BaseWebViewController::viewDidLoad();
  // Without a signed-in user id the parameter is still sent, with an empty value.
  const std::string userId = TUserModel::sharedUser()->userId().value_or("");
  setOpenUrlStr(StartupSettings::webBase() + kPagePath + pageQuery(userId, para));
  atitle = kTitle;
}

// ---------------------------------------------------------------- page events

void TCustomerServiceCenterController::viewWillAppear(bool animated) {
  // The base screens' own appearing steps do not run for this screen.
  ui::ViewController::viewWillAppear(animated);
  // viewWillDisappear drops every subscription, so both are made again on each appearance.
  observeNotification(kCustomServiceParameterNotification);
  observeNotification(kIsCanShowDialogNotification);
}

void TCustomerServiceCenterController::viewWillDisappear(bool animated) {
  ui::ViewController::viewWillDisappear(animated);
  unobserveAllNotifications();
}

void TCustomerServiceCenterController::handlePageEvent(const ns::Notification& notification) {
  if (ov::is(notification, kIsCanShowDialogNotification)) {
    isCanShowDialog = true;
    return;
  }
  if (!ov::is(notification, kCustomServiceParameterNotification))
    return;
  const ns::Value& ids = notification.object;
  if (!ids.isArray() || ids.count() == 0)
    return;
  // The customer id is taken from the last place, whatever the count. Three ids fill the three
  // fields in order; a single one serves as both soid and customerID and leaves employeeID as it
  // was.
  soid = ids.at(0).stringValue();
  if (ids.count() > 1)
    employeeID = ids.at(1).stringValue();
  customerID = ids.at(ids.count() - 1).stringValue();
}

// ---------------------------------------------------------------- leaving

bool TCustomerServiceCenterController::navigationShouldPopOnBackButton() {
  // Returning false keeps the navigation controller from popping, so that popVc alone decides how
  // far to go.
  actionBack();
  return false;
}

void TCustomerServiceCenterController::actionBack() {
  // The page is told first, while it is still loaded, whichever way the screen is then left.
  if (webView)
    webView->stringByEvaluatingJavaScriptFromString(kCloseScript);
  if (isCanShowDialog)
    showPop();
  else
    popVc();
}

void TCustomerServiceCenterController::popVc() {
  auto nav = navigationController();
  if (!nav)
    return;
  const auto& stack = nav->viewControllers();
  const auto n = numberOfVcToPop();
  const auto c = static_cast<int64_t>(stack.size());
  if (n >= c) {
    FrameLinks::console(kBadPopCountLine);
    return;
  }
  // Counted from the top of the stack: with 4 screens, a count of 1 gives index 2 and a count of 3
  // gives index 0, the root. A count of 4 was refused above, so the index cannot be negative.
  nav->popToViewController(stack[static_cast<size_t>(c - n - 1)].get(), true);
}

void TCustomerServiceCenterController::showPop() {
  auto pop = OVPopViewInCustomerService::create();
  pop->soid = soid;
  pop->customerID = customerID;
  pop->employeeID = employeeID;
  pop->showCloseButton = true;
  // The pop-up may outlast this screen, in which case its buttons do nothing here. The cast back
  // is valid because the pointer was taken from this very object.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  auto leave = [weak] {
    if (auto self = std::static_pointer_cast<TCustomerServiceCenterController>(weak.lock()))
      self->popVc();
  };
  pop->BlockSubmitClick = leave;
  pop->BlockCloseButtonClick = leave;
  pop->show();
}
