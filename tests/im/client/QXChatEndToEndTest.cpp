// The main road of chat end to end: an interface client and a second core
// client in one process, both logged in to the sandbox, exchange texts and
// images in a group and texts in single chat both ways; the interface
// client's delegates hear the messages and the read receipts on the main
// queue and its downloads land where its own sent files do.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "im/chatclient/QXChatClient.h"
#include "im/client/QXChatManager.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXMessage.h"
#include "im/client/QXTextMessageBody.h"
#include "im/runtime/QXError.h"
#include "im/session/QXChatConfigs.h"
#include "im/session/QXChatManagerInterface.h"
#include "im/session/QXChatManagerListener.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "platform/dispatch/PendingWork.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/FileManager.h"
#include "tests/im/client/ChatRecorder.h"
#include "tests/im/client/ClientSandboxFixture.h"
#include "tests/support/RampImage.h"

namespace qxtest {
namespace {

namespace fs = std::filesystem;
using CoreMessage = quillon::QXMessage;

// What the core client heard, from its callback thread.
class CoreHeard : public quillon::QXChatManagerListener {
 public:
  void onReceiveMessages(const MessageList& messages) override { add(messages_, messages); }
  void onReceiveHasReadAcks(const MessageList& messages) override { add(acks_, messages); }
  MessageList messages() {
    std::lock_guard lk(mu_);
    return messages_;
  }
  MessageList acks() {
    std::lock_guard lk(mu_);
    return acks_;
  }
  std::shared_ptr<CoreMessage> withId(const std::string& id) {
    for (const auto& m : messages())
      if (m->msgId() == id)
        return m;
    return nullptr;
  }

 private:
  void add(MessageList& list, const MessageList& messages) {
    std::lock_guard lk(mu_);
    list.insert(list.end(), messages.begin(), messages.end());
  }
  std::mutex mu_;
  MessageList messages_, acks_;
};

class ChatEndToEndTest : public ClientSandboxTest {
 protected:
  void SetUp() override {
    ClientSandboxTest::SetUp();
    // A user name with capitals, and a group id with them too.
    box->imRest().model().addUser("u1", kPassword);
    sandbox::ImGroup group;
    group.id = "G1";
    group.name = "class";
    group.owner = "bob";
    group.members = {"bob", "u1"};
    box->imRest().model().putGroup(group);
    ASSERT_TRUE(ns::FileManager::createDirectory(home + "/work", true));
    ASSERT_TRUE(ns::FileManager::createDirectory(home + "/bob", true));

    auto configs = std::make_shared<quillon::QXChatConfigs>("", home + "/bob", kAppKey, 0);
    configs->privateConfigs->serverListUrl = box->imRest().serverListUrl();
    bob = quillon::QXChatClient::create(configs);
    bob->getChatManager()->addListener(&bobHeard);
  }
  void TearDown() override {
    if (chat)
      chat->removeDelegate(recorder.get());
    chat.reset();
    bob->getChatManager()->removeListener(&bobHeard);
    bob.reset();
    ClientSandboxTest::TearDown();
  }

  std::shared_ptr<QXMessage> fromU1(const std::string& to,
                                    std::shared_ptr<QXMessageBody> body,
                                    int32_t chatType) {
    auto m = QXMessage::initWithConversationID(to, "u1", to, std::move(body), {});
    m->setChatType(chatType);
    return m;
  }
  // Sends from the interface client and waits for the completion.
  void send(const std::shared_ptr<QXMessage>& m) {
    bool done = false;
    std::optional<QXError> error;
    chat->asyncSendMessage(m, nullptr,
                           [&](const std::shared_ptr<QXMessage>&, const std::optional<QXError>& e) {
                             done = true;
                             error = e;
                           });
    ASSERT_TRUE(mainUntil([&] { return done; }));
    ASSERT_FALSE(error) << error->code;
  }
  // Sends from the core client, waits for the server's answer and gives
  // the message's id then (the server's).
  std::string sendFromBob(const std::shared_ptr<CoreMessage>& m) {
    bob->getChatManager()->sendMessage(m);
    EXPECT_TRUE(eventually([&] { return m->status() == CoreMessage::SUCCESS; }));
    return m->msgId();
  }
  std::shared_ptr<QXMessage> heardByU1(const std::string& id) {
    for (const auto& m : recorder->heard())
      if (m->messageId() == id)
        return m;
    return nullptr;
  }

  std::unique_ptr<quillon::QXChatClient> bob;
  CoreHeard bobHeard;
  std::shared_ptr<QXChatManager> chat;
  std::shared_ptr<ChatRecorder> recorder = std::make_shared<ChatRecorder>();
};

TEST_F(ChatEndToEndTest, GroupAndSingleChatBothWaysWithImagesAndReadAcks) {
  loggedIn("U1");
  chat = client->chatManager();
  chat->addDelegate(recorder, nullptr);
  ASSERT_EQ(bob->login("bob", "b0bpass")->code, 0);
  ASSERT_TRUE(eventually([&] { return bob->isConnected(); }));

  // Group: a text and an image from the interface client.
  auto hello = fromU1("G1", QXTextMessageBody::initWithText("hello class"), QXChatTypeGroupChat);
  send(hello);
  // Accepted messages carry the server's id on both sides.
  const std::string helloId = hello->messageId();
  auto picture = QXImageMessageBody::initWithData(*ovtest::rampImage(64, 48)->pngData(), "a.png");
  auto sentImage = fromU1("G1", picture, QXChatTypeGroupChat);
  send(sentImage);
  const std::string imageId = sentImage->messageId();
  ASSERT_TRUE(eventually([&] { return bobHeard.withId(imageId) != nullptr; }));
  ASSERT_TRUE(bobHeard.withId(helloId));
  EXPECT_EQ(bobHeard.withId(helloId)->conversationId(), "g1");

  // Group: a text and an image from the core client.
  auto reply = CoreMessage::createSendMessage(
      "bob", "G1", std::make_shared<quillon::QXTextMessageBody>("hi u1"), CoreMessage::GROUPCHAT);
  const std::string replyId = sendFromBob(reply);
  const std::string bobFile = home + "/bob/photo.jpg";
  ASSERT_TRUE(ns::FileManager::writeAtomically(bobFile, *ovtest::rampImage(32, 32)->jpegData(0.8)));
  auto bobImageBody = std::make_shared<quillon::QXImageMessageBody>();
  bobImageBody->setLocalPath(bobFile);
  bobImageBody->setDisplayName("photo.jpg");
  auto bobImage = CoreMessage::createSendMessage("bob", "G1", bobImageBody, CoreMessage::GROUPCHAT);
  const std::string bobImageId = sendFromBob(bobImage);
  ASSERT_TRUE(mainUntil([&] { return heardByU1(bobImageId) != nullptr; }));
  ASSERT_TRUE(heardByU1(replyId));
  EXPECT_EQ(heardByU1(replyId)->from(), "bob");
  EXPECT_EQ(heardByU1(replyId)->chatType(), QXChatTypeGroupChat);
  for (const auto& call : recorder->calls())
    EXPECT_NE(call, "messages");  // never empty

  // The received image downloads with its completion on the main queue, into
  // the one folder of the conversation that the sent image went to, whatever
  // the case of the user name and the group id.
  auto received = heardByU1(bobImageId);
  auto receivedBody = std::dynamic_pointer_cast<QXImageMessageBody>(received->body());
  ASSERT_TRUE(receivedBody);
  // The core fetched the thumbnail by itself on receipt; the callback of a
  // message serves one transfer at a time, so the full image comes after.
  ASSERT_TRUE(eventually(
      [&] { return receivedBody->thumbnailDownloadStatus() == QXDownloadStatusSucceeded; }));
  bool downloaded = false;
  bool onMain = false;
  std::optional<QXError> downloadError;
  chat->asyncDownloadMessageAttachments(
      received, nullptr, [&](const std::shared_ptr<QXMessage>& m, const std::optional<QXError>& e) {
        downloaded = m == received;
        onMain = dispatch::Queue::current() == &dispatch::Queue::main();
        downloadError = e;
      });
  ASSERT_TRUE(mainUntil([&] { return downloaded; }));
  EXPECT_TRUE(onMain);
  EXPECT_FALSE(downloadError);
  EXPECT_TRUE(ns::FileManager::read(receivedBody->localPath()) == ns::FileManager::read(bobFile));
  const std::string folder = home + "/work/appdata/u1/g1";
  EXPECT_EQ(fs::path(receivedBody->localPath()).parent_path(), folder);
  EXPECT_EQ(fs::path(picture->localPath()).parent_path(), folder);
  EXPECT_EQ(*chat->getMessageAttachmentPath("G1"), folder);

  // Single chat both ways.
  auto toBob = fromU1("bob", QXTextMessageBody::initWithText("one to one"), QXChatTypeChat);
  send(toBob);
  const std::string toBobId = toBob->messageId();
  ASSERT_TRUE(eventually([&] { return bobHeard.withId(toBobId) != nullptr; }));
  auto toU1 = CoreMessage::createSendMessage(
      "bob", "u1", std::make_shared<quillon::QXTextMessageBody>("back"), CoreMessage::CHAT);
  const std::string toU1Id = sendFromBob(toU1);
  ASSERT_TRUE(mainUntil([&] { return heardByU1(toU1Id) != nullptr; }));

  // Read receipts both ways: the core client's reaches the delegates.
  bob->getChatManager()->sendReadAckForMessage(bobHeard.withId(toBobId));
  ASSERT_TRUE(mainUntil([&] { return recorder->count("read") > 0; }));
  EXPECT_EQ(recorder->calls().back(), "read " + toBob->messageId());
  chat->asyncSendReadAckForMessage(heardByU1(toU1Id));
  ASSERT_TRUE(eventually([&] {
    for (const auto& m : bobHeard.acks())
      if (m->msgId() == toU1Id)
        return true;
    return false;
  }));
  EXPECT_TRUE(recorder->allOnMain());
}

// A pull of waiting messages is work in progress (what prints the app's
// screen waits for it) from its request until the delegates have heard its
// messages on the main queue, past the moment the server's queue is empty
// and the client has stored the page.
TEST_F(ChatEndToEndTest, APullStaysOpenUntilTheDelegatesHaveHeardItsMessagesOnTheMainQueue) {
  loggedIn("U1");
  chat = client->chatManager();
  chat->addDelegate(recorder, nullptr);
  ASSERT_EQ(bob->login("bob", "b0bpass")->code, 0);
  ASSERT_TRUE(eventually([&] { return bob->isConnected(); }));
  dispatch::RunLoop::main().drain();
  const uint64_t mark = dispatch::PendingWork::mark();
  auto text = CoreMessage::createSendMessage(
      "bob", "u1", std::make_shared<quillon::QXTextMessageBody>("hi"), CoreMessage::CHAT);
  const std::string id = sendFromBob(text);
  // The main queue does not run meanwhile: the client stores the page, and
  // the delegates' call waits there.
  const auto stored = [&] {
    auto conversation = chat->getConversation("bob", QXConversationTypeChat, false);
    auto latest = conversation ? conversation->latestMessage() : nullptr;
    return latest && latest->messageId() == id;
  };
  ASSERT_TRUE(eventually([&] { return stored() && box->imSync().queueSize("u1") == 0; }));
  EXPECT_TRUE(dispatch::PendingWork::pendingSince(mark));
  EXPECT_EQ(heardByU1(id), nullptr);
  ASSERT_TRUE(mainUntil([&] { return heardByU1(id) != nullptr; }));
  EXPECT_TRUE(mainUntil([&] { return !dispatch::PendingWork::pendingSince(mark); }));
}

}  // namespace
}  // namespace qxtest
