#pragma once
// The chat pieces' tests: a fresh app against the suite's sandbox (the feed
// cards' fixture: app window, virtual clock, toasts and analytics labels),
// signed in as the demo parent with the demo child 30001 current, and a
// recorder of posted notifications (NotificationRecorder).

#include <string>

#include "app/LocalGlobalUtils.h"
#include "app/StartupSettings.h"
#include "im/client/QXClient.h"
#include "im/client/QXOptions.h"
#include "platform/foundation/AppHome.h"
#include "tests/feed/FeedCardFixture.h"
#include "tests/support/NotificationRecorder.h"

class ChatTest : public FeedCardTest {
 protected:
  static constexpr const char* kClassGroup = "1200040301";
  static constexpr const char* kOrgGroup = "1200060001";

  void SetUp() override {
    FeedCardTest::SetUp();
    signIn();
    LocalGlobalUtils::saveCurrentChildren(ns::Value::dict({{"student_id", 30001}}));
  }

  // A fresh IM client logged in to the sandbox's IM server as the demo
  // parent, its files in the app's Documents/im.
  static void logInToIm() {
    QXClient::sharedClient().resetForTesting();
    auto options = std::make_shared<QXOptions>();
    options->setupAppkey(StartupSettings::kIMAppKeyProduction);
    options->setServerListUrl(box->imRest().serverListUrl());
    options->setWorkPath(ns::AppHome::documents() + "/im");
    auto& client = QXClient::sharedClient();
    ASSERT_FALSE(client.initializeSDKWithOptions(options));
    ASSERT_FALSE(client.loginWithUsername("ovp20001", "ov20001im"));
  }

  // The web host's address of a demo picture.
  static std::string image(const std::string& name) {
    return box->web().baseUrl() + "images/" + name + ".png";
  }
};
