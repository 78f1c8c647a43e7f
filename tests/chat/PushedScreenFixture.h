#pragma once
// A signed-in app against the suite's sandbox (FeedCardTest) whose web base
// is the sandbox's web server, for screens pushed on a navigation stack of
// their own over a plain root.

#include <memory>

#include "app/StartupSettings.h"
#include "platform/uikit/NavigationController.h"
#include "tests/feed/FeedCardFixture.h"

class PushedScreenTest : public FeedCardTest {
 protected:
  void SetUp() override {
    FeedCardTest::SetUp();
    signIn();
    ASSERT_TRUE(StartupSettings::setWebBase(box->web().baseUrl()));
  }
  void TearDown() override {
    StartupSettings::reset();
    FeedCardTest::TearDown();
  }

  // The screen pushed over a new root, after `configure`, its view loaded.
  template <class Screen, class Configure>
  std::shared_ptr<Screen> push(Configure configure) {
    nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    window->setRootViewController(nav);
    auto screen = std::make_shared<Screen>();
    configure(*screen);
    nav->pushViewController(screen, false);
    screen->view();
    return screen;
  }

  std::shared_ptr<ui::NavigationController> nav;
};
