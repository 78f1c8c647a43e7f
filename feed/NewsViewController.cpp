/*
 * Opens one fixed page path once the base class has loaded, and again whenever reloadPage is
 * called.
 */
#include "feed/NewsViewController.h"

#include "app/SuperTabBarController.h"

void NewsViewController::viewDidLoad() {
  WebTabViewController::viewDidLoad();
  reloadPage();
}

std::vector<std::string> NewsViewController::tabNotifications() const {
  return {kReFreshNewsListNotification};
}

void NewsViewController::reloadPage() {
  setOpenUrlStr(kPagePath);
}
