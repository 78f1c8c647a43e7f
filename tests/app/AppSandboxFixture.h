#pragma once
// An app fixture (`Base`: AppFrameTest or a fixture built on it) whose API
// and log server roots point at the sandbox shared by the suite.

#include <gtest/gtest.h>

#include "app/AppConfig.h"
#include "app/TUserModel.h"
#include "platform/foundation/Value.h"
#include "tools/sandbox/AppApiServer.h"
#include "tests/support/SandboxSuite.h"

template <class Base>
class AppSandboxTest : public ovtest::SandboxSuite<Base> {
 protected:
  void SetUp() override {
    ovtest::SandboxSuite<Base>::SetUp();
    ASSERT_TRUE(AppConfig::setApiBase(this->box->appApi().baseUrl()));
    ASSERT_TRUE(AppConfig::setLogServerRoot(this->box->logServer().baseUrl()));
  }

  // Signs the demo parent in with a session the sandbox accepts and the given
  // "students" list.
  static void signInDemoParent(ns::Value students) {
    TUserModel::sharedUser()->setUserInfo(ns::Value::dict(
        {{"user_id", 20001},
         {"session_key", sandbox::AppApiServer::sessionKeyFor("13800000000")},
         {"students", std::move(students)}}));
  }
};
