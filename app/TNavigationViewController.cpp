/*
 * Applies the swipe-back rule to whichever screen is on top. viewDidLoad installs the controller
 * as its own delegate and applies the rule once; after that each delegate call applies it to the
 * screen just shown.
 */
#include "app/TNavigationViewController.h"

#include "account/SelectIdentityViewController.h"
#include "app/TBaseViewController.h"
#include "chat/HomeViewController.h"
#include "feed/BabyShowViewController.h"
#include "feed/NewsViewController.h"
#include "platform/uikit/GestureRecognizer.h"
#include "web/UserCenterViewController.h"

TNavigationViewController::TNavigationViewController(std::shared_ptr<ui::ViewController> root)
    : ui::NavigationController(std::move(root)) {}

void TNavigationViewController::viewDidLoad() {
  ui::NavigationController::viewDidLoad();
  auto self = std::dynamic_pointer_cast<TNavigationViewController>(shared_from_this());
  // The delegate is held weakly, as a controller that owned itself would never be freed.
  setDelegate(std::weak_ptr<ui::NavigationControllerDelegate>(self));
  // The root came in through the constructor, so its rule is applied by hand instead of waiting
  // for a delegate call.
  if (auto top = topViewController()) navigationControllerDidShowViewController(*this, *top, false);
}

bool TNavigationViewController::isTabRoot(const ui::ViewController& vc) {
  // The casts also match classes derived from these four.
  return dynamic_cast<const HomeViewController*>(&vc) ||
         dynamic_cast<const BabyShowViewController*>(&vc) ||
         dynamic_cast<const NewsViewController*>(&vc) ||
         dynamic_cast<const UserCenterViewController*>(&vc);
}

void TNavigationViewController::navigationControllerDidShowViewController(ui::NavigationController&,
                                                                          ui::ViewController& shown,
                                                                          bool) {
  auto gesture = interactivePopGestureRecognizer();
  if (!gesture) return;
  gesture->setEnabled(swipeBackAllowed(shown));
}

bool TNavigationViewController::swipeBackAllowed(const ui::ViewController& vc) {
  if (isTabRoot(vc)) return false;
  if (auto identity = dynamic_cast<const SelectIdentityViewController*>(&vc))
    if (identity->isUnbindStudentUser) return false;
  auto base = dynamic_cast<const TBaseViewController*>(&vc);
  // A screen not derived from TBaseViewController has no such flag and keeps the gesture.
  return !(base && base->keepsSwipeBackOff);
}
