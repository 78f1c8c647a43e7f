/*
 * Loads the parent's order list, filtered by payment state through the address's query, and lets
 * the same flag decide where back leads.
 */
#include "web/MyOrderWebController.h"

#include "app/StartupSettings.h"
#include "platform/uikit/NavigationController.h"

std::string MyOrderWebController::listAddress(bool paid) {
  return StartupSettings::webBase() + kListPath +
         (paid ? "?isPaid=1&pageIndex=1&pageSize=5" : "?isPaid=0&pageIndex=1&pageSize=5");
}

void MyOrderWebController::viewDidLoad() {
  BaseWebViewController::viewDidLoad();
  setTitle(kTitle);
  // isPaid is read here once, so it must be set before the view loads.
  setOpenUrlStr(listAddress(isPaid));
}

void MyOrderWebController::actionBack() {
  if (!isPaid) {
    BaseWebViewController::actionBack();
    return;
  }
  if (auto nav = navigationController())
    nav->popToRootViewControllerAnimated(true);
}
