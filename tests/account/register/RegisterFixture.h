#pragma once
// Common set-up of the registration tests: a fresh app home, the virtual
// clock, a key window, network on, and the shared handle configured for the
// sandbox (local environment pointing at `base`).

#include <string>

#include <gtest/gtest.h>

#include "account/register/OVRegisterHandle.h"
#include "account/register/OVRegisterSetting.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/KeyboardManager.h"
#include "platform/services/Reachability.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/StatusHUD.h"
#include "platform/uikit/Testing.h"
#include "platform/uikit/Window.h"
#include "tests/support/SandboxSuite.h"
#include "tests/support/TempDir.h"

class RegisterTest : public ovtest::SandboxSuite<::testing::Test> {
 protected:
  void SetUp() override {
    SandboxSuite::SetUp();
    dispatch::Clock::useVirtual();
    dispatch::RunLoop::main().resetForTesting();
    ui::testing::reset();
    home_ = ovtest::makeTempDir("ov-register");
    ASSERT_FALSE(home_.empty());
    ns::AppHome::setRoot(home_);
    // The keychain file stays in the test's folder (by default it lies beside the home).
    ns::AppHome::setKeychainPath(home_ + "/keychain");
    ns::UserDefaults::resetStandardForTesting(false);
    svc::Reachability::shared().reset();
    svc::Reachability::shared().setNetworkKind(svc::Reachability::kKindWiFi);
    ui::Screen::main().reset();
    window = std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 568});
    window->makeKeyAndVisible();
    configure(box->registrationApi().baseUrl());
  }

  void TearDown() override {
    auto handle = OVRegisterHandle::sharedRegisterHandle();
    handle->clearController();
    handle->setLoginBlock(nullptr);
    handle->setClickBlock(nullptr);
    handle->setJumpToCustomServiceBlock(nullptr);
    handle->setRegisterBlock(nullptr);
    handle->setKtwelve(0);
    handle->setSettingUrl("");
    OVRegisterSetting::sharedRegisterSetting()->resetForTesting();
    svc::KeyboardManager::shared().reset();
    svc::Reachability::shared().reset();
    window.reset();
    ui::testing::reset();
    dispatch::RunLoop::main().resetForTesting();
    ns::UserDefaults::resetStandardForTesting(false);
    ns::AppHome::setRoot("");
    ns::AppHome::setKeychainPath("");
    ovtest::removeTempDir(home_);
    dispatch::Clock::useReal();
  }

  // The handle as the host sets it up, with both bases at `base`.
  static void configure(const std::string& base, const std::string& secret = kSalt) {
    auto handle = OVRegisterHandle::sharedRegisterHandle();
    handle->setAppName("OrvantaParent");
    handle->setSecretKey(secret);
    handle->setAppVersion("3.1.0");
    handle->setUuid("device-1");
    handle->setLocalIP(base);
    handle->setEnvironmentType(OVRegisterHandle::kLocal);
    handle->setStyleType(1);
  }

  // Runs main-queue work until `done` holds (HTTP answers arrive there).
  template <class Pred>
  static bool waitFor(Pred done) {
    return dispatch::RunLoop::main().runUntil(done);
  }

  static inline const char* kSalt = sandbox::kDefaultSigningSalt;
  std::string home_;
  std::shared_ptr<ui::Window> window;
};
