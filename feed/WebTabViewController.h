#pragma once
// The base of the tab bar's web page tabs (child performance, news): the
// page fills the screen above the tab bar without the screen's own bar, the
// navigation bar is hidden while the tab shows (pages pushed from it get
// theirs back), and the tab takes touches only from the moment it has
// appeared until it is about to go.
//
// Its notification handler replaces the web page screen's: a tab acts only
// on the names of tabNotifications() (reloading its page) and ignores the
// page audio events and the payment events, so a page in a tab can neither
// start nor finish a payment.

#include <string>
#include <vector>

#include "web/BaseWebViewController.h"

class WebTabViewController : public BaseWebViewController {
 public:
  // Height kept free below the page.
  static constexpr double kBottomInset = 44;

  ~WebTabViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void handleNotification(const ns::Notification& notification) override;

 protected:
  // The names that reload the page; observed when the view loads.
  virtual std::vector<std::string> tabNotifications() const = 0;
  // Opens the tab's page (again).
  virtual void reloadPage() = 0;
};
