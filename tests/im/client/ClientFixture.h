#pragma once
// A fresh app home (with its own keychain file and user defaults) and the
// virtual clock for each test of the client interface; the main queue is
// pumped by the test thread.

#include <gtest/gtest.h>

#include <string>

#include "im/client/QXClient.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/GlobalWork.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Reachability.h"
#include "platform/uikit/Device.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

namespace qxtest {

class ClientFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    home = ovtest::makeTempDir("qx-client");
    ASSERT_FALSE(home.empty());
    ns::AppHome::setRoot(home + "/home");
    ns::AppHome::setKeychainPath(home + "/keychain");
    ns::UserDefaults::resetStandardForTesting(false);
    dispatch::Clock::useVirtual();
    dispatch::RunLoop::main().resetForTesting();
    svc::Reachability::shared().reset();
    ui::Device::current().reset();
    QXClient::sharedClient().resetForTesting();
  }
  void TearDown() override {
    // Work the test left on the global queues (a send moving its files out
    // of the chat buffer) ends while the home is still there.
    EXPECT_TRUE(dispatch::waitForGlobalWork(ovtest::kFarLimit))
        << "work on the global queues did not end within " << ovtest::kFarLimit.count() << " s";
    QXClient::sharedClient().resetForTesting();
    dispatch::RunLoop::main().drain();
    dispatch::RunLoop::main().resetForTesting();
    svc::Reachability::shared().reset();
    ui::Device::current().reset();
    dispatch::Clock::useReal();
    ns::UserDefaults::resetStandardForTesting(false);
    ovtest::removeTempDir(home);
  }

  static void pumpMain() { dispatch::RunLoop::main().drain(); }

  std::string home;
};

}  // namespace qxtest
