// The chat manager of the client interface against the sandbox's IM
// servers: sending with and without blocks, the preparation of attachment
// files before sending, invalid messages, downloads, the manager's table of
// conversation and message calls, and the chat adaptor's events.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "im/chatclient/QXChatClient.h"
#include "im/client/QXChatManager.h"
#include "im/client/QXChatManagerListener.h"
#include "im/client/QXConversation.h"
#include "im/client/QXFileMessageBody.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXMessage.h"
#include "im/client/QXStringUtil.h"
#include "im/client/QXTextMessageBody.h"
#include "im/client/QXVoiceMessageBody.h"
#include "im/runtime/QXError.h"
#include "im/session/QXChatManagerInterface.h"
#include "im/storage/QXConversation.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXMessage.h"
#include "platform/foundation/FileManager.h"
#include "tests/im/client/ChatRecorder.h"
#include "tests/im/client/ClientSandboxFixture.h"
#include "tests/support/RampImage.h"

namespace qxtest {
namespace {

namespace fs = std::filesystem;

// What a completion block was given, and where it ran.
struct Outcome {
  int calls = 0;
  bool onMain = true;
  std::shared_ptr<QXMessage> message;
  std::optional<QXError> error;

  IQXChatManager::Completion block() {
    return [this](const std::shared_ptr<QXMessage>& m, const std::optional<QXError>& e) {
      ++calls;
      onMain = onMain && dispatch::Queue::current() == &dispatch::Queue::main();
      message = m;
      error = e;
    };
  }
};

std::string readFile(const std::string& path) {
  auto data = ns::FileManager::read(path);
  return data ? std::string(data->begin(), data->end()) : std::string();
}

class ChatManagerTest : public ClientSandboxTest {
 protected:
  void SetUp() override {
    ClientSandboxTest::SetUp();
    ASSERT_TRUE(ns::FileManager::createDirectory(home + "/work", true));
  }
  void TearDown() override {
    chat.reset();
    ClientSandboxTest::TearDown();
  }
  void ready(const std::string& user = kUser) {
    loggedIn(user);
    chat = client->chatManager();
    ASSERT_TRUE(chat);
    chat->addDelegate(recorder, nullptr);
  }
  static std::shared_ptr<QXMessage> text(const std::string& to = "bob") {
    return QXMessage::initWithConversationID(to, kUser, to, QXTextMessageBody::initWithText("hi"),
                                             {});
  }
  static ns::Data pngOf(int w, int h) { return *ovtest::rampImage(w, h)->pngData(); }
  std::shared_ptr<QXMessage> image(std::shared_ptr<QXImageMessageBody>& body,
                                   const std::string& conversation = "g1") {
    body = QXImageMessageBody::initWithData(pngOf(40, 30), "image.png");
    auto m = QXMessage::initWithConversationID(conversation, kUser, conversation, body, {});
    m->setChatType(QXChatTypeGroupChat);
    return m;
  }
  std::string bufferFile(const std::string& name, const std::string& bytes) {
    const std::string path = QXStringUtil::dataBufferPath() + "/" + name;
    std::ofstream(path) << bytes;
    return path;
  }
  void sendAndWait(const std::shared_ptr<QXMessage>& m, Outcome& outcome) {
    chat->asyncSendMessage(m, nullptr, outcome.block());
    ASSERT_TRUE(mainUntil([&] { return outcome.calls > 0; }));
  }

  std::shared_ptr<QXChatManager> chat;
  std::shared_ptr<ChatRecorder> recorder = std::make_shared<ChatRecorder>();
};

TEST_F(ChatManagerTest, WithoutCompletionTheDelegatesHearTheOutcomeAndNoBlockRuns) {
  ready();
  auto m = text();
  int progress = 0;
  // The server reads nothing for a while: the message is delivering until
  // its answer comes.
  box->imSync().setSilent(true);
  chat->asyncSendMessage(
      m, [&](int32_t) { ++progress; }, nullptr);
  EXPECT_EQ(m->status(), QXMessageStatusDelivering);
  pumpMain();
  EXPECT_EQ(recorder->count("status"), 0);
  box->imSync().setSilent(false);
  ASSERT_TRUE(mainUntil([&] { return recorder->count("status") > 0; }));
  EXPECT_EQ(recorder->calls().back(), "status " + m->messageId() + " 0");
  EXPECT_EQ(recorder->heard().back()->status(), QXMessageStatusSucceeded);
  EXPECT_TRUE(recorder->allOnMain());
  pumpMain();
  EXPECT_EQ(progress, 0);
}

TEST_F(ChatManagerTest, ACompletionRunsOnceOnMainWithTheSameObjectAndNoDelegateHearsIt) {
  ready();
  auto m = text();
  Outcome outcome;
  sendAndWait(m, outcome);
  EXPECT_EQ(outcome.message, m);
  EXPECT_FALSE(outcome.error);
  EXPECT_TRUE(outcome.onMain);
  EXPECT_EQ(m->status(), QXMessageStatusSucceeded);
  // A second message without completion proves the delegates were listening.
  auto other = text();
  chat->asyncSendMessage(other, nullptr, nullptr);
  ASSERT_TRUE(mainUntil([&] { return recorder->count("status") > 0; }));
  pumpMain();
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(recorder->calls(), std::vector<std::string>{"status " + other->messageId() + " 0"});

  // The callback left in the core message does not keep the wrapper alive.
  std::weak_ptr<QXMessage> wrapper = m;
  outcome.message.reset();
  m.reset();
  EXPECT_TRUE(wrapper.expired());
}

TEST_F(ChatManagerTest, AfterTheClientsTeardownTheCoreNoLongerReachesTheAdaptor) {
  ready();
  ASSERT_TRUE(chat->getConversation("c1", 0, true));
  ASSERT_TRUE(chat->getConversation("c2", 0, true));
  chat->deleteConversation("c2", true);
  ASSERT_TRUE(mainUntil([&] { return recorder->count("conversations") > 0; }));
  pumpMain();
  const auto heard = recorder->calls();
  client.reset();  // the app's client goes; the manager is still held here
  EXPECT_TRUE(chat->deleteConversation("c1", true));
  EXPECT_TRUE(chat->getAllConversations().empty());
  pumpMain();
  EXPECT_EQ(recorder->calls(), heard);
}

TEST_F(ChatManagerTest, AnImageFromTheChatBufferEndsAsAJpegInTheConversationFolder) {
  ready();
  ASSERT_TRUE(chat->getMessageAttachmentPath("g1"));
  EXPECT_EQ(*chat->getMessageAttachmentPath("g1"), home + "/work/appdata/alice/g1");
  struct Row {
    const char* conversation;
    double ratio;
    const char* extension;
  } rows[] = {{"g1", 0, ".jpg"}, {"g2", 0.5, ".jpg"}, {"g3", 2, ".png"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ratio);
    const std::string folder = *chat->getMessageAttachmentPath(row.conversation);
    std::shared_ptr<QXImageMessageBody> body;
    auto m = image(body, row.conversation);
    body->setCompressRatio(row.ratio);
    const std::string buffered = body->localPath();
    ASSERT_EQ(fs::path(buffered).parent_path(), QXStringUtil::dataBufferPath());
    ASSERT_EQ(fs::path(buffered).extension(), ".png");
    Outcome outcome;
    sendAndWait(m, outcome);
    EXPECT_FALSE(outcome.error) << outcome.error->code;

    const std::string expected = folder + "/" + fs::path(buffered).stem().string() + row.extension;
    EXPECT_EQ(body->localPath(), expected);
    EXPECT_TRUE(ns::FileManager::exists(expected));
    EXPECT_FALSE(ns::FileManager::exists(buffered));
    EXPECT_EQ(body->fileLength(), static_cast<int64_t>(fs::file_size(expected)));
    EXPECT_EQ(body->downloadStatus(), QXDownloadStatusSucceeded);
    EXPECT_TRUE(m->isRead());
    EXPECT_EQ(m->direction(), QXMessageDirectionSend);
    if (row.ratio == 2) {
      EXPECT_EQ(body->size(), (ui::Size{40, 30}));  // the loaded image's size
    } else {
      const double r = row.ratio == 0 ? QXImageMessageBody::kDefaultCompressRatio : row.ratio;
      auto decoded = ui::Image::withContentsOfFile(expected);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(body->size(), decoded->size());
      EXPECT_EQ(body->size(), (ui::Size{std::ceil(40 * r), std::ceil(30 * r)}));
    }
    // The core sends what the wrapper shows.
    auto* core = static_cast<quillon::QXImageMessageBody*>(body->getCoreBody().get());
    EXPECT_EQ(core->localPath(), expected);

    // A resend finds nothing in the chat buffer and moves nothing.
    Outcome again;
    chat->asyncResendMessage(m, nullptr, again.block());
    ASSERT_TRUE(mainUntil([&] { return again.calls > 0; }));
    EXPECT_EQ(body->localPath(), expected);
    EXPECT_TRUE(ns::FileManager::exists(expected));
  }
}

TEST_F(ChatManagerTest, OnlyChatBufferFilesMoveAndNeverOntoAnExistingFile) {
  ready();
  ASSERT_TRUE(chat->getMessageAttachmentPath("bob"));
  const std::string folder = *chat->getMessageAttachmentPath("bob");
  const std::string outside = home + "/voice.amr";
  std::ofstream(outside) << "VOICE";
  // A path that names the chat buffer but lies outside it.
  const std::string sneaky = QXStringUtil::dataBufferPath() + "/../sneaky.amr";
  std::ofstream(sneaky) << "SNEAKY";
  // A buffer file whose name the conversation folder already holds.
  const std::string taken = bufferFile("taken.amr", "NEW");
  std::ofstream(folder + "/taken.amr") << "OLD";
  const std::string free = bufferFile("free.amr", "FREE");

  struct Row {
    std::string path;
    std::string after;
  } rows[] = {
      {outside, outside},
      {sneaky, sneaky},
      {taken, taken},
      {free, folder + "/free.amr"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    auto body = QXVoiceMessageBody::initWithLocalPath(row.path, "voice.amr");
    auto m = QXMessage::initWithConversationID("bob", kUser, "bob", body, {});
    Outcome outcome;
    sendAndWait(m, outcome);
    EXPECT_FALSE(outcome.error);  // sent in every case
    EXPECT_EQ(body->localPath(), row.after);
    EXPECT_TRUE(ns::FileManager::exists(row.after));
    EXPECT_EQ(body->downloadStatus(), QXDownloadStatusSucceeded);
  }
  EXPECT_EQ(readFile(folder + "/taken.amr"), "OLD");
  EXPECT_EQ(readFile(taken), "NEW");
  EXPECT_EQ(readFile(folder + "/free.amr"), "FREE");
}

// The chat screen builds a message's row on a queue of its own while the
// send prepares the message's files on a background queue. Every read of
// the body gives its path before or after the move, whole; the body ends on
// the final paths.
TEST_F(ChatManagerTest, AScreenReadsTheBodyWhileTheSendPreparesIt) {
  ready();
  // The send is held in the middle of each file move until the screen has
  // read the body twice more, whatever the scheduler does.
  std::atomic<int> reads = 0;
  QXChatManager::setMidMoveHookForTesting([&reads] {
    const int seen = reads;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reads < seen + 2 && std::chrono::steady_clock::now() < limit)
      std::this_thread::yield();
  });
  struct Restore {
    ~Restore() { QXChatManager::setMidMoveHookForTesting(nullptr); }
  } restore;
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    // A conversation each: the chat buffer's names repeat on the stopped
    // clock, and a moved file never replaces one already there.
    const std::string conversation = "g" + std::to_string(i);
    const std::string folder = *chat->getMessageAttachmentPath(conversation);
    const bool picture = i % 2 == 0;
    std::shared_ptr<QXFileMessageBody> body;
    std::shared_ptr<QXImageMessageBody> image;
    if (picture)
      body = image = QXImageMessageBody::initWithDataThumbnailData(pngOf(40, 30), pngOf(8, 6));
    else
      body = QXVoiceMessageBody::initWithLocalPath(bufferFile("voice.amr", "VOICE"), "voice.amr");
    auto m = QXMessage::initWithConversationID(conversation, kUser, conversation, body, {});
    m->setChatType(QXChatTypeGroupChat);
    const std::string buffered = body->localPath();
    const std::string thumbnail = image ? image->thumbnailLocalPath() : std::string();
    const std::string moved = folder + "/" + fs::path(buffered).filename().string();
    const std::string movedThumbnail =
        image ? folder + "/" + fs::path(thumbnail).filename().string() : std::string();

    std::atomic<bool> sent = false;
    std::set<std::string> paths, thumbnails;
    reads = 0;
    std::thread row([&] {
      while (!sent) {
        paths.insert(body->localPath());
        (void)body->fileLength();
        (void)body->downloadStatus();
        if (image) {
          thumbnails.insert(image->thumbnailLocalPath());
          (void)image->size();
          (void)image->thumbnailDownloadStatus();
        }
        ++reads;
      }
    });
    Outcome outcome;
    chat->asyncSendMessage(m, nullptr, outcome.block());
    const bool answered = mainUntil([&] { return outcome.calls > 0; });
    sent = true;
    row.join();
    ASSERT_TRUE(answered);
    EXPECT_FALSE(outcome.error);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(body->localPath(), moved);
    EXPECT_TRUE(ns::FileManager::exists(moved));
    EXPECT_FALSE(ns::FileManager::exists(buffered));
    paths.erase(buffered);
    paths.erase(moved);
    EXPECT_TRUE(paths.empty()) << *paths.begin();
    if (image) {
      EXPECT_EQ(image->thumbnailLocalPath(), movedThumbnail);
      EXPECT_TRUE(ns::FileManager::exists(movedThumbnail));
      thumbnails.erase(thumbnail);
      thumbnails.erase(movedThumbnail);
      EXPECT_TRUE(thumbnails.empty()) << *thumbnails.begin();
    }
  }
}

TEST_F(ChatManagerTest, InvalidMessagesGet500OnTheMainQueueNeverOnTheCallersStack) {
  ready();
  using Call = void (QXChatManager::*)(const std::shared_ptr<QXMessage>&, IQXChatManager::Progress,
                                       IQXChatManager::Completion);
  const Call calls[] = {&QXChatManager::asyncSendMessage, &QXChatManager::asyncResendMessage,
                        &QXChatManager::asyncDownloadMessageThumbnail,
                        &QXChatManager::asyncDownloadMessageAttachments};
  const std::shared_ptr<QXMessage> messages[] = {nullptr, std::make_shared<QXMessage>(nullptr)};
  for (Call call : calls) {
    for (const auto& m : messages) {
      Outcome outcome;
      ((*chat).*call)(m, nullptr, outcome.block());
      EXPECT_EQ(outcome.calls, 0);  // not on the caller's stack
      ASSERT_TRUE(mainUntil([&] { return outcome.calls > 0; }));
      EXPECT_TRUE(outcome.onMain);
      EXPECT_EQ(outcome.message, m);
      ASSERT_TRUE(outcome.error);
      EXPECT_EQ(outcome.error->code, 500);
      EXPECT_EQ(outcome.error->errorDescription, "Message invalid");
    }
  }
  // Without blocks nothing happens, and nothing breaks.
  chat->asyncSendMessage(nullptr, nullptr, nullptr);
  chat->asyncDownloadMessageAttachments(nullptr, nullptr, nullptr);
  pumpMain();
}

// A received image in bob's chat, downloaded from the sandbox's file store.
class ChatDownloadTest : public ChatManagerTest {
 protected:
  std::shared_ptr<QXMessage> receivedImage(std::shared_ptr<QXImageMessageBody>& body) {
    // Uploaded by a send of our own, then turned into a received message.
    auto sent = image(body, "bob");
    sent->setChatType(QXChatTypeChat);
    Outcome outcome;
    sendAndWait(sent, outcome);
    EXPECT_FALSE(outcome.error);
    auto received =
        QXImageMessageBody::initWithCoreBodyPtr(std::make_shared<quillon::QXImageMessageBody>());
    received->setRemotePath(body->remotePath());
    received->setSecretKey(body->secretKey());
    received->setThumbnailRemotePath(body->remotePath());
    received->setThumbnailSecretKey(body->secretKey());
    received->setThumbnailLocalPath(*chat->getMessageAttachmentPath("bob") + "/thumb_x");
    received->setLocalPath(*chat->getMessageAttachmentPath("bob") + "/x.jpg");
    auto m = QXMessage::initWithConversationID("bob", "bob", kUser, received, {});
    m->setDirection(QXMessageDirectionReceive);
    body = received;
    return m;
  }
};

TEST_F(ChatDownloadTest, ADownloadCompletesOnMainAndAFreedManagerCallsNothing) {
  ready();
  std::shared_ptr<QXImageMessageBody> body;
  auto m = receivedImage(body);
  Outcome outcome;
  std::vector<int32_t> progress;
  chat->asyncDownloadMessageThumbnail(
      m, [&](int32_t p) { progress.push_back(p); }, outcome.block());
  ASSERT_TRUE(mainUntil([&] { return outcome.calls > 0; }));
  EXPECT_TRUE(outcome.onMain);
  EXPECT_EQ(outcome.message, m);
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(body->thumbnailDownloadStatus(), QXDownloadStatusSucceeded);
  EXPECT_TRUE(ns::FileManager::exists(body->thumbnailLocalPath()));

  // A second manager over the same core, freed while its download waits on
  // a slow server: the core finishes the download and nothing is called.
  auto core = std::shared_ptr<quillon::QXChatClient>(std::shared_ptr<void>(), client->chatClient());
  auto doomed = std::make_shared<QXChatManager>(core, nullptr);
  auto late = std::make_shared<ChatRecorder>();
  doomed->addDelegate(late, nullptr);
  sandbox::Fault slow;
  slow.delay = std::chrono::milliseconds(300);
  box->imRest().setFault("", slow, 1);
  Outcome none;
  int lateProgress = 0;
  doomed->asyncDownloadMessageAttachments(
      m, [&](int32_t) { ++lateProgress; }, none.block());
  doomed.reset();
  ASSERT_TRUE(eventually([&] { return body->downloadStatus() == QXDownloadStatusSucceeded; }));
  pumpMain();
  EXPECT_EQ(none.calls, 0);
  EXPECT_EQ(lateProgress, 0);
  EXPECT_TRUE(late->calls().empty());
}

// A message keeps no block once it has reported: blocks that hold what holds
// the message (a screen's row) do not keep it for good, and the next send or
// download of the same message reports to its own blocks, once.
TEST_F(ChatDownloadTest, BlocksAreLetGoOnceTheyReportedAndTheNextOperationReportsToo) {
  ready();
  std::shared_ptr<QXImageMessageBody> body;
  const auto received = receivedImage(body);
  const auto sent = text();
  using Call = void (QXChatManager::*)(const std::shared_ptr<QXMessage>&, IQXChatManager::Progress,
                                       IQXChatManager::Completion);
  const struct {
    const char* name;
    std::shared_ptr<QXMessage> message;
    Call call;
  } steps[] = {
      {"thumbnail", received, &QXChatManager::asyncDownloadMessageThumbnail},
      {"attachment", received, &QXChatManager::asyncDownloadMessageAttachments},
      {"attachment again", received, &QXChatManager::asyncDownloadMessageAttachments},
      {"send", sent, &QXChatManager::asyncSendMessage},
      {"resend", sent, &QXChatManager::asyncResendMessage},
  };
  std::vector<std::unique_ptr<Outcome>> outcomes;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Holds the message, as a chat row does.
    auto row = std::make_shared<std::shared_ptr<QXMessage>>(step.message);
    const std::weak_ptr<std::shared_ptr<QXMessage>> held = row;
    Outcome& outcome = *outcomes.emplace_back(std::make_unique<Outcome>());
    ((*chat).*step.call)(
        step.message, [row](int32_t) {},
        [row, block = outcome.block()](const std::shared_ptr<QXMessage>& message,
                                       const std::optional<QXError>& error) {
          block(message, error);
        });
    row.reset();
    ASSERT_TRUE(mainUntil([&] { return outcome.calls > 0; }));
    pumpMain();
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.message, step.message);
    // Let go by the worker that reported, once it is done with them.
    EXPECT_TRUE(mainUntil([&] { return held.expired(); }));
  }
  EXPECT_EQ(body->downloadStatus(), QXDownloadStatusSucceeded);
  for (const auto& outcome : outcomes)
    EXPECT_EQ(outcome->calls, 1);
  EXPECT_EQ(recorder->count("attachments"), 0u);
}

// The client's shutdown, the client itself still held (as the app holds its
// shared client at its end), ends the transfers under way: an attachment
// coming down half way and a REST call on a worker, which holds the core,
// both stalled by the server for longer than the shutdown's bound. The core
// goes well within the bound, a quarter of the transfers' own time limit,
// and nothing half of the attachment is left.
TEST_F(ChatDownloadTest, ShutdownEndsTheStalledTransfersWhileTheClientIsStillHeld) {
  using Clock = std::chrono::steady_clock;
  ready();
  std::shared_ptr<QXImageMessageBody> body;
  auto m = receivedImage(body);
  const std::string remote = body->remotePath();
  const std::string filePath = remote.substr(remote.find('/', remote.find("://") + 3));
  const size_t fileSize = pngOf(40, 30).size();
  box->imRest().setFault(
      filePath, sandbox::Fault{.chunkBytes = fileSize / 2, .chunkDelay = std::chrono::seconds(30)});
  box->imRest().setFault(kUserPath, sandbox::Fault{.delay = std::chrono::seconds(30)});
  const std::string downloads = client->chatClient()->getDatabase()->downloadsFolder();
  auto inFolder = [&] {
    std::error_code ec;
    size_t n = 0;
    for (fs::directory_iterator it(downloads, ec), end; !ec && it != end; it.increment(ec))
      ++n;
    return n;
  };
  Outcome outcome;
  chat->asyncDownloadMessageAttachments(m, nullptr, outcome.block());
  // On a global worker, holding the core while its request waits.
  client->asyncGetPushOptionsFromServer(nullptr, nullptr);
  ASSERT_TRUE(eventually([&] { return box->imRest().pausedAnswers() == 2 && inFolder() == 1; }));
  chat.reset();
  const auto start = Clock::now();
  EXPECT_TRUE(client->shutdown(start + std::chrono::seconds(10)))
      << "the core outlived the shutdown's bound";
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(client->isConnected());
  EXPECT_TRUE(eventually([&] { return inFolder() == 0; })) << "a half download is left";
  EXPECT_FALSE(fs::exists(body->localPath()));
  box->imRest().clearFaults();
  pumpMain();
}

TEST_F(ChatDownloadTest, WithoutCompletionTheDelegatesHearTheAttachmentStatus) {
  ready();
  std::shared_ptr<QXImageMessageBody> body;
  auto m = receivedImage(body);
  chat->asyncDownloadMessageAttachments(m, nullptr, nullptr);
  ASSERT_TRUE(mainUntil([&] { return recorder->count("attachments") > 0; }));
  EXPECT_EQ(recorder->calls().back(), "attachments " + m->messageId() + " 0");
  EXPECT_TRUE(ns::FileManager::exists(body->localPath()));
}

TEST_F(ChatManagerTest, ManagerTable) {
  setUp();
  chat = client->chatManager();
  ASSERT_TRUE(chat);
  EXPECT_EQ(client->chatManager(), chat);  // one per client

  // Before login: no folder, and nothing made.
  EXPECT_FALSE(chat->getMessageAttachmentPath("g1"));
  EXPECT_FALSE(ns::FileManager::exists(home + "/work/appdata/alice"));

  ASSERT_FALSE(client->loginWithUsername(kUser, kPassword));
  chat->addDelegate(recorder, nullptr);
  EXPECT_FALSE(chat->getMessageAttachmentPath(""));

  // Conversation types: 1 and 2 stay, anything else is a single chat.
  struct Row {
    const char* id;
    int32_t type;
    int32_t expected;
  } rows[] = {{"c5", 5, 0}, {"c0", 0, 0}, {"c1", 1, 1}, {"c2", 2, 2}, {"cm", -1, 0}};
  for (const Row& row : rows) {
    auto conversation = chat->getConversation(row.id, row.type, true);
    ASSERT_TRUE(conversation) << row.id;
    EXPECT_EQ(conversation->type(), row.expected) << row.id;
  }
  EXPECT_EQ(chat->getAllConversations().size(), 5u);
  EXPECT_FALSE(chat->getConversation("", 0, true));
  EXPECT_FALSE(chat->getConversation("absent", 0, false));
  EXPECT_EQ(chat->getAllConversations().size(), 5u);
  EXPECT_EQ(chat->loadAllConversationsFromDB().size(), 5u);
  // Every answer is a new wrapper over the core's object.
  auto a = chat->getConversation("c1", 1, false), b = chat->getConversation("c1", 1, false);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->getCoreConversation(), b->getCoreConversation());

  // Imports.
  EXPECT_TRUE(chat->importMessages({}));
  auto imported = text("c0");
  EXPECT_TRUE(chat->importMessages({imported, nullptr, std::make_shared<QXMessage>(nullptr)}));
  EXPECT_TRUE(client->chatClient()->getDatabase()->messageExists(imported->messageId()));
  auto stray = QXConversation::initWithCoreConversation(
      quillon::QXDatabase::createConversation("stray", 0, ""));
  EXPECT_TRUE(chat->importConversations({}));
  EXPECT_TRUE(chat->importConversations({stray, nullptr}));
  EXPECT_EQ(chat->loadAllConversationsFromDB().size(), 6u);

  // updateMessage: YES for nothing to update; the stored row rewritten.
  EXPECT_TRUE(chat->updateMessage(nullptr));
  EXPECT_TRUE(chat->updateMessage(std::make_shared<QXMessage>(nullptr)));
  imported->setExt(ns::Value::dict({{"k", ns::Value("v")}}));
  EXPECT_TRUE(chat->updateMessage(imported));
  auto stored = client->chatClient()->getDatabase()->loadMessage(imported->messageId());
  ASSERT_TRUE(stored);
  EXPECT_EQ(QXMessage::extOfCoreMessage(*stored)["k"].string(), "v");

  // Deleting answers YES whatever happened; the list update arrives, also
  // empty once the last conversation is gone.
  EXPECT_TRUE(chat->deleteConversation("", true));
  EXPECT_TRUE(chat->deleteConversation("never-there", true));
  EXPECT_TRUE(chat->deleteConversations(chat->getAllConversations(), true));
  EXPECT_TRUE(chat->getAllConversations().empty());
  ASSERT_TRUE(mainUntil([&] {
    const auto calls = recorder->calls();
    return !calls.empty() && calls.back() == "conversations 0";
  }));
  EXPECT_TRUE(recorder->allOnMain());
}

TEST_F(ChatManagerTest, AReadAckGoesOnlyForAReceivedMessage) {
  ready();
  auto outgoing = text();
  chat->asyncSendReadAckForMessage(outgoing);
  chat->asyncSendReadAckForMessage(nullptr);
  chat->asyncSendReadAckForMessage(std::make_shared<QXMessage>(nullptr));
  // A received single-chat message does get one.
  auto received = QXMessage::initWithConversationID("bob", "bob", kUser,
                                                    QXTextMessageBody::initWithText("yo"), {});
  received->setDirection(QXMessageDirectionReceive);
  received->setIsReadAcked(false);
  chat->asyncSendReadAckForMessage(received);
  ASSERT_TRUE(eventually([&] { return received->isReadAcked(); }));
  EXPECT_FALSE(outgoing->isReadAcked());
  pumpMain();
  EXPECT_FALSE(outgoing->isReadAcked());
}

// The adaptor alone: lists are never sent empty, the conversation list is;
// both status slots give the same call; without delegates nothing is built.
TEST_F(ChatManagerTest, TheAdaptorMapsBothStatusSlotsAndDropsEmptyMessageLists) {
  qxsdk::QXChatManagerListener adaptor;
  auto core = std::make_shared<quillon::QXMessage>();
  adaptor.onReceiveMessages({core});  // no delegates yet: dropped
  adaptor.addDelegate(recorder, nullptr);
  EXPECT_EQ(adaptor.delegates()->count(), 1u);
  adaptor.onReceiveMessages({});
  adaptor.onReceiveCmdMessages({});
  adaptor.onReceiveHasReadAcks({});
  adaptor.onReceiveHasDeliveredAcks({});
  adaptor.onMessageStatusChanged(std::shared_ptr<quillon::QXMessage>(), nullptr);
  adaptor.onMessageAttachmentsStatusChanged(nullptr, nullptr);
  adaptor.onUpdateConversationList({});
  auto error = std::make_shared<quillon::QXError>(301, "");
  adaptor.onMessageStatusChanged(std::shared_ptr<const quillon::QXMessage>(core),
                                 std::shared_ptr<const quillon::QXError>(error));
  adaptor.onMessageStatusChanged(core, error);
  adaptor.onMessageStatusChanged(core, std::make_shared<quillon::QXError>(0, ""));
  adaptor.onReceiveHasReadAcks({core, core});
  pumpMain();
  const std::string id = core->msgId();
  EXPECT_EQ(
      recorder->calls(),
      (std::vector<std::string>{"conversations 0", "status " + id + " 301", "status " + id + " 301",
                                "status " + id + " 0", "read " + id + " " + id}));
  const auto heard = recorder->heard();
  EXPECT_NE(heard[0], heard[1]);  // a new wrapper for every event
  adaptor.removeDelegate(recorder.get());
  adaptor.onReceiveMessages({core});
  pumpMain();
  EXPECT_EQ(recorder->calls().size(), 5u);
}

}  // namespace
}  // namespace qxtest
