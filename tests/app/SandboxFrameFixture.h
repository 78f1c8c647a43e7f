#pragma once
// A fresh app (AppFrameTest) whose API and log server roots point at one
// sandbox shared by the suite; every test starts with the sandbox, the
// analytics recorder, the network kind and the record stores' upload state
// reset.

#include <memory>
#include <string>

#include "app/TVorClick.h"
#include "platform/services/Analytics.h"
#include "platform/services/Reachability.h"
#include "tests/app/AppFrameFixture.h"
#include "tools/sandbox/Sandbox.h"

class SandboxFrameTest : public AppFrameTest {
 protected:
  static void SetUpTestSuite() {
    box = new sandbox::Sandbox(sandbox::SandboxConfig{});
    std::string error;
    ASSERT_TRUE(box->start(&error)) << error;
  }
  static void TearDownTestSuite() {
    delete box;
    box = nullptr;
  }

  void SetUp() override {
    AppFrameTest::SetUp();
    box->reset();
    svc::Analytics::shared().reset();
    svc::Reachability::shared().reset();
    TVorClick::resetForTesting();
    ASSERT_TRUE(AppConfig::setApiBase(box->appApi().baseUrl()));
    ASSERT_TRUE(AppConfig::setLogServerRoot(box->logServer().baseUrl()));
  }

  void TearDown() override {
    svc::Reachability::shared().reset();
    AppFrameTest::TearDown();
  }

  // Pumps the main queue until `pred` holds (a few seconds at most).
  template <class Pred>
  static bool waitFor(Pred pred) {
    return dispatch::RunLoop::main().runUntil([&] { return pred(); });
  }

  static inline sandbox::Sandbox* box = nullptr;
};
