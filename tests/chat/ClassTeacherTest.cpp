// The sandbox's class teacher in the demo class group, met through the real
// IM client on the virtual clock: a parent's text is held by the server and
// answered one second later, a text on demand arrives at once, and nothing
// else is answered (neither the app's own praise line nor what is not a text).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/StartupSettings.h"
#include "chat/CustomMessageExt.h"
#include "chat/kit/QuilMessageBuilder.h"
#include "im/client/QXChatManager.h"
#include "im/client/QXClient.h"
#include "im/client/QXConversation.h"
#include "im/client/QXEnumerations.h"
#include "im/client/QXMessage.h"
#include "im/client/QXOptions.h"
#include "im/client/QXTextMessageBody.h"
#include "tests/chat/ChatFixture.h"
#include "tests/support/RampImage.h"
#include "tools/sandbox/ImModel.h"
#include "tools/sandbox/ImSyncServer.h"
#include "tools/sandbox/SimulatedTeacher.h"

namespace {

using sandbox::SimulatedTeacher;

// The demo messages of the class group, all unread at first.
constexpr int64_t kDemo = 16;

class ClassTeacherTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    box->teacher().setAnswering(true);
    auto& client = QXClient::sharedClient();
    client.resetForTesting();
    auto options = QXOptions::optionsWithAppkey(StartupSettings::kIMAppKeyProduction);
    options->setServerListUrl(box->imRest().serverListUrl());
    ASSERT_FALSE(client.initializeSDKWithOptions(options));
    ASSERT_FALSE(client.loginWithUsername("ovp20001", "ov20001im"));
    // The demo messages first.
    ASSERT_TRUE(waitFor([&] { return unread() == kDemo; })) << unread();
  }
  void TearDown() override {
    box->teacher().setAnswering(false);
    dispatch::RunLoop::main().drain();
    QXClient::sharedClient().resetForTesting();
    ChatTest::TearDown();
  }

  static std::shared_ptr<QXConversation> group() {
    return QXClient::sharedClient().chatManager()->getConversation(kClassGroup, 1, false);
  }
  static int64_t unread() {
    auto c = group();
    return c ? c->unreadMessagesCount() : -1;
  }
  static std::string latestText() {
    auto m = group() ? group()->latestMessage() : nullptr;
    auto body = m ? std::dynamic_pointer_cast<QXTextMessageBody>(m->body()) : nullptr;
    return body ? m->from() + ": " + body->text() : "";
  }
  void send(const std::shared_ptr<QXMessage>& m) {
    ASSERT_TRUE(m);
    bool done = false;
    std::optional<QXError> error;
    QXClient::sharedClient().chatManager()->asyncSendMessage(
        m, nullptr, [&](const std::shared_ptr<QXMessage>&, const std::optional<QXError>& e) {
          error = e;
          done = true;
        });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_FALSE(error);
  }
  // Lets `d` pass on the clock and the client take what arrives.
  void pass(std::chrono::milliseconds d) {
    dispatch::Clock::advance(d);
    for (int i = 0; i < 10; ++i)
      dispatch::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(10));
  }
};

TEST_F(ClassTeacherTest, AParentsTextIsAnsweredOneSecondLater) {
  ASSERT_NO_FATAL_FAILURE(send(QuilMessageBuilder::textMessage("明天几点到校？", kClassGroup)));
  const auto stored = box->imModel().storedMessages();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].from, "ovp20001");

  pass(std::chrono::milliseconds(999));
  EXPECT_EQ(box->teacher().sentCount(), 0u);
  EXPECT_EQ(unread(), kDemo);
  pass(std::chrono::milliseconds(1));
  EXPECT_TRUE(waitFor([] { return unread() == kDemo + 1; })) << unread();
  EXPECT_EQ(latestText(), std::string("ovt60001: ") + SimulatedTeacher::kReply);

  // On demand, at once.
  ASSERT_TRUE(box->teacher().say("请大家八点前到校"));
  EXPECT_TRUE(waitFor([] { return unread() == kDemo + 2; })) << unread();
  EXPECT_EQ(latestText(), "ovt60001: 请大家八点前到校");
}

TEST_F(ClassTeacherTest, OnlyTextsAParentWritesIntoTheClassGroupAreAnswered) {
  // Routed (and so heard) once the teacher's queue holds it.
  auto sendHeard = [&](const std::shared_ptr<QXMessage>& m) {
    const size_t queued = box->imSync().queueSize("ovt60001");
    ASSERT_NO_FATAL_FAILURE(send(m));
    ASSERT_TRUE(
        box->imSync().waitFor([&] { return box->imSync().queueSize("ovt60001") > queued; }));
  };
  // A picture, a text into another group, and the praise line the app sends
  // by itself after a vote (a text with the hint card's extension).
  ASSERT_NO_FATAL_FAILURE(
      sendHeard(QuilMessageBuilder::imageMessage(*ovtest::rampImage(8, 6), kClassGroup)));
  ASSERT_NO_FATAL_FAILURE(send(QuilMessageBuilder::textMessage("你好", "1200040105")));
  ASSERT_NO_FATAL_FAILURE(sendHeard(QuilMessageBuilder::textMessage("为这份作业点了赞", kClassGroup,
                                                                    CustomMessageExt::hintExt())));
  pass(std::chrono::seconds(2));
  EXPECT_EQ(box->teacher().sentCount(), 0u);
  // A text whose reply is dropped by a reset of the sandbox.
  ASSERT_NO_FATAL_FAILURE(sendHeard(QuilMessageBuilder::textMessage("在吗", kClassGroup)));
  box->teacher().reset();
  pass(std::chrono::seconds(2));
  EXPECT_EQ(box->teacher().sentCount(), 0u);
  EXPECT_EQ(unread(), kDemo);
  // A big emotion is the parent's own choice, picked where texts are typed:
  // answered as a text is.
  ASSERT_NO_FATAL_FAILURE(sendHeard(QuilMessageBuilder::textMessage(
      "[微笑]", kClassGroup, CustomMessageExt::withBigEmotion(ns::Value(), "e1"))));
  pass(std::chrono::seconds(1));
  EXPECT_TRUE(waitFor([] { return unread() == kDemo + 1; })) << unread();
  EXPECT_EQ(latestText(), std::string("ovt60001: ") + SimulatedTeacher::kReply);
}

}  // namespace
