#pragma once
// A UI test with a fresh app home (so user defaults start empty), a key
// window holding a navigation stack, and the platform stand-ins reset.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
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

class KitUiTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    char tmpl[] = "/tmp/ov-kitui-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    home_ = tmpl;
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
    {  // background transfers may still be removing their temporary files
      std::error_code ignored;
      std::filesystem::remove_all(home_, ignored);
    }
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
