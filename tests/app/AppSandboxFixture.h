#pragma once
// An app fixture (`Base`: AppFrameTest or a fixture built on it) whose API
// and log server roots point at the sandbox shared by the suite.

#include <gtest/gtest.h>

#include "app/AppConfig.h"
#include "tests/support/SandboxSuite.h"

template <class Base>
class AppSandboxTest : public ovtest::SandboxSuite<Base> {
 protected:
  void SetUp() override {
    ovtest::SandboxSuite<Base>::SetUp();
    ASSERT_TRUE(AppConfig::setApiBase(this->box->appApi().baseUrl()));
    ASSERT_TRUE(AppConfig::setLogServerRoot(this->box->logServer().baseUrl()));
  }
};
