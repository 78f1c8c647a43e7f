// The chat screen's send operations with the real IM client against the
// sandbox: the row shows at once and ends sent, analytics, and refused
// sends with their error texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/StartupSettings.h"
#include "chat/QuilMessageViewController.h"
#include "chat/kit/QuilMessageModel.h"
#include "im/client/QXClient.h"
#include "im/client/QXEnumerations.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXMessage.h"
#include "im/client/QXOptions.h"
#include "im/client/QXTextMessageBody.h"
#include "im/protocol/generated/messagebody.pb.h"
#include "im/protocol/generated/msync.pb.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Testing.h"
#include "tests/chat/ChatFixture.h"
#include "tests/chat/DemoAccounts.h"
#include "tests/support/RampImage.h"
#include "tools/sandbox/ImSyncServer.h"

namespace {


class QuilMessageSendTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    QXClient::sharedClient().resetForTesting();
    ASSERT_NO_FATAL_FAILURE(logInToIm());
    auto& client = QXClient::sharedClient();
    ASSERT_TRUE(waitFor([&] { return client.isConnected(); }));
  }
  void TearDown() override {
    screen.reset();
    nav.reset();
    dispatch::RunLoop::main().drain();
    QXClient::sharedClient().resetForTesting();
    ChatTest::TearDown();
  }

  void open(const std::string& id, int32_t type) {
    screen = QuilMessageViewController::initWithConversationChatter(id, type);
    ASSERT_TRUE(screen);
    nav = std::make_shared<ui::NavigationController>(screen);
    window->setRootViewController(nav);
    screen->view();
  }
  // The model rows of the list, in order.
  std::vector<std::shared_ptr<QuilMessageModel>> models() const {
    std::vector<std::shared_ptr<QuilMessageModel>> out;
    for (const auto& row : screen->dataArray)
      if (auto m = std::get_if<std::shared_ptr<QuilMessageModel>>(&row)) out.push_back(*m);
    return out;
  }
  // The row of the last message sent (the group's arrivals may follow it).
  std::shared_ptr<QuilMessageModel> lastSent() const {
    const auto rows = models();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
      if ((*it)->message->direction() == QXMessageDirectionSend) return *it;
    return nullptr;
  }
  // Waits until the last sent row's message has left the delivering state.
  bool lastSendEnded() {
    return waitFor([&] {
      const auto row = lastSent();
      return row && row->message->status() != QXMessageStatusDelivering &&
             row->message->status() != QXMessageStatusPending;
    });
  }
  static long countLabel(const std::string& label) {
    const auto all = labels();
    return std::count(all.begin(), all.end(), label);
  }
  // The uploads of a chat message whose text is `text`.
  static sandbox::ImSyncServer::UploadMatch carrying(const std::string& text) {
    return [text](const std::string&, const quillon::pb::Meta& meta) {
      quillon::pb::MessageBody body;
      if (meta.ns() != quillon::pb::Meta_NameSpace_CHAT || !body.ParseFromString(meta.payload()))
        return false;
      return std::any_of(body.contents().begin(), body.contents().end(),
                         [&](const auto& content) { return content.text() == text; });
    };
  }
  static std::vector<std::string> errorHuds() {
    std::vector<std::string> out;
    for (const auto& e : ui::testing::hudHistory())
      if (e.hud == "status" && e.action == "error") out.push_back(e.text);
    return out;
  }

  std::shared_ptr<QuilMessageViewController> screen;
  std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(QuilMessageSendTest, ATextShowsAtOnceAndEndsSentWithItsCodes) {
  open(kPeer, QXConversationTypeChat);
  screen->sendTextMessage("早😃");
  ASSERT_TRUE(lastSendEnded());
  const auto row = lastSent();
  EXPECT_EQ(row->message->status(), QXMessageStatusSucceeded);
  EXPECT_EQ(row->message->chatType(), QXChatTypeChat);
  EXPECT_EQ(row->message->from(), kParent);
  EXPECT_EQ(row->message->to(), kPeer);
  const auto body = std::dynamic_pointer_cast<QXTextMessageBody>(row->message->body());
  ASSERT_TRUE(body);
  EXPECT_EQ(body->text(), "早[:D]");
  EXPECT_TRUE(errorHuds().empty());

  // The day's second text records nothing more.
  screen->sendTextMessage("again");
  ASSERT_TRUE(lastSendEnded());
  EXPECT_EQ(countLabel("class_chat_talk"), 1);
}

TEST_F(QuilMessageSendTest, PicturesGoOutAsGroupMessagesWithTheirAnalytics) {
  open(kClassGroup, QXConversationTypeGroupChat);
  screen->sendImageMessageWithData(*ovtest::rampImage(8, 6)->pngData());
  ASSERT_TRUE(lastSendEnded());
  auto row = lastSent();
  EXPECT_EQ(row->message->chatType(), QXChatTypeGroupChat);
  EXPECT_TRUE(std::dynamic_pointer_cast<QXImageMessageBody>(row->message->body()));
  EXPECT_EQ(countLabel("class_chat_pic"), 1);

  // The share card's send records nothing.
  const auto before = labels().size();
  ASSERT_TRUE(screen->sendImageMessageWithData(*ovtest::rampImage(8, 6)->pngData(),
                                               ns::Value::dict({{"ov_message_ui_type", "type_share"}})));
  ASSERT_TRUE(lastSendEnded());
  EXPECT_EQ(labels().size(), before);
}

TEST_F(QuilMessageSendTest, ARefusedSendKeepsAFailedRowAndShowsItsText) {
  const struct {
    const char* id;
    int32_t type;
    const char* reason;
    const char* hud;
  } cases[] = {
      {kClassGroup, QXConversationTypeGroupChat, "blocked", "没有权限进行该操作"},  // 603
      {kClassGroup, QXConversationTypeGroupChat, "group not found", "群不能存在"},   // 605
      {kClassGroup, QXConversationTypeGroupChat, "other", "未知服务器错误"},         // 303
      {kPeer, QXConversationTypeChat, "blocked", ""},  // 210: no text, an empty HUD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason + std::string(" ") + c.id);
    ui::testing::clearHudHistory();
    open(c.id, c.type);
    // Refused for this send alone: the login's statistics, which may reach
    // the server only now, are answered as usual.
    const std::string text = std::string("hi ") + c.reason;
    box->imSync().scriptUploadStatus(1, c.reason, carrying(text));
    screen->sendTextMessage(text, ns::Value());
    ASSERT_TRUE(lastSendEnded());
    EXPECT_EQ(lastSent()->message->status(), QXMessageStatusFailed);
    // The completion follows the status change on the main queue.
    ASSERT_TRUE(waitFor([&] { return !errorHuds().empty(); }));
    EXPECT_EQ(errorHuds(), std::vector<std::string>{c.hud});
  }
}

}  // namespace
