#pragma once
// A fresh app (AppFrameTest) whose API and log server roots point at one
// sandbox shared by the suite (AppSandboxTest); every test starts with the
// sandbox, the analytics recorder, the network kind and the record stores'
// upload state reset.

#include <memory>
#include <string>

#include "app/TVorClick.h"
#include "platform/services/Analytics.h"
#include "platform/services/Reachability.h"
#include "tests/app/AppFrameFixture.h"
#include "tests/app/AppSandboxFixture.h"

class SandboxFrameTest : public AppSandboxTest<AppFrameTest> {
 protected:
  void SetUp() override {
    AppSandboxTest::SetUp();
    svc::Analytics::shared().reset();
    svc::Reachability::shared().reset();
    TVorClick::resetForTesting();
  }

  void TearDown() override {
    svc::Reachability::shared().reset();
    AppSandboxTest::TearDown();
  }

  // Pumps the main queue until `pred` holds (a few seconds at most).
  template <class Pred>
  static bool waitFor(Pred pred) {
    return dispatch::RunLoop::main().runUntil([&] { return pred(); });
  }
};
