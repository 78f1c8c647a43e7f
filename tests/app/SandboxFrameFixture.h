#pragma once
// A fresh app (AppFrameTest) whose API and log server roots point at one
// sandbox shared by the suite (AppSandboxTest); every test starts with the
// sandbox, the analytics recorder, the network kind and the record stores'
// upload state reset.

#include <memory>
#include <string>

#include "app/TVorClick.h"
#include "chat/ChatLoginManage.h"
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
    // A tab bar the test reached started the parent's IM login in the
    // background (its messages tab does): it ends within the test, or its
    // outcome (a HUD, a delegate call) lands in the next one.
    auto chatLogin = ChatLoginManage::shareInstance();
    EXPECT_TRUE(waitFor([&] { return chatLogin->runsUnderWay() == 0; }));
    chatLogin->waitForAccountSteps();
    dispatch::RunLoop::main().drain();
    svc::Reachability::shared().reset();
    AppSandboxTest::TearDown();
  }

  // Pumps the main queue until `pred` holds (a few seconds at most).
  template <class Pred>
  static bool waitFor(Pred pred) {
    return dispatch::RunLoop::main().runUntil([&] { return pred(); });
  }
};
