#pragma once
// A fresh app for every test: its own home folder and keychain file, empty
// user defaults and cookie store, default settings and no app hooks. The UI
// state is reset and the clock is real unless a test switches it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/AppConfig.h"
#include "app/AppHooks.h"
#include "im/client/QXClient.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/GlobalWork.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/ImageDownloader.h"
#include "platform/uikit/Testing.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

class AppFrameTest : public ::testing::Test {
 protected:
  static constexpr const char* kVersion = "2.6.1.1024";

  void SetUp() override {
    dir_ = ovtest::makeTempDir("ov-appframe");
    ASSERT_FALSE(dir_.empty());
    ns::AppHome::setRoot((dir_ / "home").string());
    ns::AppHome::setKeychainPath((dir_ / "keychain").string());
    ns::UserDefaults::resetStandardForTesting(false);
    ns::Keychain::setAddFailureForTesting(0);
    ns::HTTPCookieStorage::shared().deleteAllCookies();
    ns::Bundle::main().resetInfo();
    ns::Bundle::main().setInfoValue("CFBundleVersion", std::string(kVersion));
    AppConfig::reset();
    AppHooks::reset();
    dispatch::RunLoop::main().resetForTesting();
    ui::testing::reset();
  }

  void TearDown() override {
    // Work the test left on the global queues (a photo being saved to the
    // album) ends while its home is still there.
    EXPECT_TRUE(dispatch::waitForGlobalWork(ovtest::kFarLimit))
        << "work on the global queues did not end within " << ovtest::kFarLimit.count() << " s";
    dispatch::RunLoop::main().drain();
    ui::testing::reset();
    dispatch::RunLoop::main().resetForTesting();
    dispatch::Clock::useReal();
    AppHooks::reset();
    AppConfig::reset();
    ns::HTTPCookieStorage::shared().deleteAllCookies();
    ns::UserDefaults::resetStandardForTesting(false);
    ns::Bundle::main().resetInfo();
    // The IM client's queues (the attachments it fetches at sign-in) and the
    // picture downloads (each written to the image cache on its own queue
    // before it ends) end before the home goes, or they make it anew. Last:
    // the tasks run above may have started either.
    EXPECT_TRUE(QXClient::sharedClient().shutdown(std::chrono::steady_clock::now() +
                                                  ovtest::kFarLimit));
    EXPECT_TRUE(ovtest::eventually(
        [] { return svc::ImageDownloader::shared().activeDownloadCount() == 0; },
        ovtest::kFarLimit));
    ovtest::removeTempDir(dir_);
  }

  // Simulates quitting and starting the app again (user defaults reloaded
  // from their file).
  static void relaunch() { ns::UserDefaults::resetStandardForTesting(true); }

  std::filesystem::path dir_;
};
