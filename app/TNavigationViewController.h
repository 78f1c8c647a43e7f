#pragma once
// The navigation controller of every tab and of the login stack. It is its
// own navigation delegate: the swipe-back gesture is off on the tab roots and
// on the identity screen in its unbound-pupil mode, on screens that keep it off
// for themselves, and on at every other screen.

#include <memory>

#include "platform/uikit/NavigationController.h"

class TNavigationViewController : public ui::NavigationController,
                                  public ui::NavigationControllerDelegate {
 public:
  explicit TNavigationViewController(std::shared_ptr<ui::ViewController> root);

  void viewDidLoad() override;
  void navigationControllerDidShowViewController(ui::NavigationController& nav,
                                                 ui::ViewController& shown,
                                                 bool animated) override;
  // Whether the swipe-back gesture stays off on this screen.
  static bool isTabRoot(const ui::ViewController& vc);
  // Whether the swipe-back gesture is on while this screen is shown.
  static bool swipeBackAllowed(const ui::ViewController& vc);
};
