#pragma once
// A UI test with a fresh app home (so user defaults start empty), a key
// window holding a navigation stack, and the platform stand-ins reset.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/av/AudioSession.h"
#include "platform/av/Authorization.h"
#include "platform/av/ImagePickerController.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "tests/platform/uikit/UiFixture.h"
#include "tests/support/TempDir.h"

class KitUiTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    home_ = ovtest::makeTempDir("ov-kitui");
    ASSERT_FALSE(home_.empty());
    ns::AppHome::setRoot(home_);
    ns::UserDefaults::resetStandardForTesting(false);
    av::AudioSession::shared().reset();
    av::Authorization::reset();
    av::ImagePickerController::resetAvailability();
    ns::Bundle::main().resetInfo();
  }
  void TearDown() override {
    window_.reset();
    root_.reset();
    UiTest::TearDown();
    ns::UserDefaults::resetStandardForTesting(false);
    ns::AppHome::setRoot("");
    ovtest::removeTempDir(home_);
  }
  // A key window whose root is a navigation stack over a plain screen.
  std::shared_ptr<ui::Window> showWindow() {
    root_ = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    window_ = std::make_shared<ui::Window>();
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
    return window_;
  }
  std::string home_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::NavigationController> root_;
};
