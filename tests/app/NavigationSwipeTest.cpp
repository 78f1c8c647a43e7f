/*
 * Checks when the navigation controller's swipe-back gesture is on: it is enabled after an
 * ordinary push, and on the identity screen it goes off while isUnbindStudentUser is set.
 */
#include "account/SelectIdentityViewController.h"
#include "app/TBaseViewController.h"
#include "app/TNavigationViewController.h"
#include "platform/uikit/GestureRecognizer.h"
#include "tests/app/AppViewsFixture.h"

namespace {

using NavigationSwipeTest = AppViewsTest;

TEST_F(NavigationSwipeTest, SwipeBackIsOffOnTheIdentityScreenOnlyInItsUnboundPupilMode) {
  auto nav = std::make_shared<TNavigationViewController>(std::make_shared<TBaseViewController>());
  window->setRootViewController(nav);
  nav->view();
  auto gesture = nav->interactivePopGestureRecognizer();
  ASSERT_TRUE(gesture);
  nav->pushViewController(std::make_shared<TBaseViewController>(), false);
  EXPECT_TRUE(gesture->isEnabled());

  struct Case {
    bool unbound;
    bool staysOff;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    auto identity = std::make_shared<SelectIdentityViewController>();
    identity->isUnbindStudentUser = c.unbound;
    EXPECT_EQ(TNavigationViewController::swipeBackAllowed(*identity), !c.staysOff) << c.unbound;
    // The delegate method is called directly, without pushing the screen, so the result depends on
    // this call alone. The row that leaves the gesture on comes first; the second then shows a
    // real change from on to off.
    nav->navigationControllerDidShowViewController(*nav, *identity, false);
    EXPECT_EQ(gesture->isEnabled(), !c.staysOff) << c.unbound;
  }
}

}  // namespace
