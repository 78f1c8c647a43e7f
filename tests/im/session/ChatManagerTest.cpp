/*
 * Drives QXChatManager with a session manager and a database, and compares what its listeners
 * recorded. Outcomes, receipts and list changes reach listeners through the chat manager's
 * callback thread, so a test triggers an event, calls drain() and only then looks at the records.
 * That order matters most where nothing is expected, because an early look would pass for the
 * wrong reason. Other tests call the connection events directly and check the waits, caches and
 * stored messages they leave behind.
 */
#include "im/session/QXChatManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "im/groups/data/QXChatroom.h"
#include "im/groups/data/QXGroup.h"
#include "im/runtime/QXEncryptProvider.h"
#include "im/runtime/QXSemaphoreTracker.h"
#include "im/session/QXChatManagerListener.h"
#include "im/session/QXSessionManager.h"
#include "im/storage/QXCallback.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "tests/im/session/SessionFixture.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

// What a listener heard, as short texts, and whether every call came on the
// callback thread.
class Heard : public QXChatManagerListener {
 public:
  explicit Heard(QXTaskQueueThread* callbackThread = nullptr) : thread_(callbackThread) {}
  using QXChatManagerListener::onMessageStatusChanged;
  void onMessageStatusChanged(const std::shared_ptr<QXMessage>& message,
                              const std::shared_ptr<QXError>& error) override {
    add("status:" + message->msgId() + ":" + std::to_string(error->code));
  }
  void onMessageAttachmentsStatusChanged(const std::shared_ptr<QXMessage>& message,
                                         const std::shared_ptr<QXError>& error) override {
    add("attach:" + message->msgId() + ":" + std::to_string(error->code));
  }
  void onReceiveHasReadAcks(const MessageList& m) override { add("read:" + count(m)); }
  void onReceiveHasDeliveredAcks(const MessageList& m) override { add("delivered:" + count(m)); }
  void onReceiveCmdMessages(const MessageList& m) override { add("cmd:" + count(m)); }
  void onUpdateConversationList(const ConversationList& c) override {
    add("conversations:" + std::to_string(c.size()));
    // The hook runs after add() has released the lock, so it may block for long while the test
    // still reads events().
    if (onList) onList();
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lk(mu_);
    return events_;
  }
  bool offThread() const { return offThread_.load(); }
  // No lock guards this hook, so a test sets it before it triggers the notification that calls it.
  std::function<void()> onList;

 private:
  static std::string count(const MessageList& m) { return std::to_string(m.size()); }
  void add(const std::string& e) {
    // Once set, the flag stays set, so one call on a wrong thread is enough. Without a thread to
    // compare with, it stays false.
    if (thread_ && !thread_->isCurrentThread()) offThread_ = true;
    std::lock_guard<std::mutex> lk(mu_);
    events_.push_back(e);
  }
  QXTaskQueueThread* thread_;
  std::mutex mu_;
  std::vector<std::string> events_;
  std::atomic<bool> offThread_{false};
};

class ChatManagerTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    makeManager();
    session = std::make_shared<QXSessionManager>(manager);
    chat = std::make_unique<QXChatManager>(manager, session, database);
  }
  void TearDown() override {
    // As the core client ends: the session's queues stop before the chat
    // manager goes, so no notification queued there runs into it.
    if (session) session->clearTaskQueues();
    chat.reset();
    session.reset();
    SessionFixture::TearDown();
  }

  // Runs everything posted to the callback thread so far, and what those
  // tasks post in turn (one level, as outcome delivery does).
  void drain() {
    // A failed assertion here leaves only drain(), and the test body goes on.
    for (int round = 0; round < 2; ++round)
      ASSERT_TRUE(ranWithin(*chat->callbackThread())) << "the callback thread is stuck";
  }

  std::shared_ptr<QXSessionManager> session;
  std::unique_ptr<QXChatManager> chat;
};

// Each row delivers one outcome to two listeners. A callback that returns true keeps the outcome
// to itself; one that returns false, has lost its observer or was never given lets it pass on to
// both listeners. The attachment flag picks which of the two status calls they get. For example, a
// declined failure with the flag set counts one callback call and is heard as attach:m:401, while
// a success carries code 0.
TEST_F(ChatManagerTest, OutcomesGoToTheCallbackOrElseToEveryListener) {
  enum Kind { kHandles, kDeclines, kObserverGone, kNoCallback };
  struct Row {
    Kind kind;
    bool fails;
    bool attachment;
    int callbackCalls;
    const char* heard;  // what each listener hears, "" for nothing
  } rows[] = {
      {kHandles, false, false, 1, ""},
      {kDeclines, false, false, 1, "status:m:0"},
      {kObserverGone, false, false, 0, "status:m:0"},
      {kNoCallback, false, false, 0, "status:m:0"},
      {kNoCallback, false, true, 0, "attach:m:0"},
      {kHandles, true, true, 1, ""},
      {kDeclines, true, true, 1, "attach:m:401"},
      {kObserverGone, true, false, 0, "status:m:401"},
      {kNoCallback, true, false, 0, "status:m:401"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "kind " << row.kind << " fails " << row.fails
                                    << " attachment " << row.attachment);
    Heard first(chat->callbackThread().get()), second;
    chat->addListener(&first);
    chat->addListener(&second);
    std::atomic<int> calls{0};
    auto handle = std::make_unique<QXCallbackObserverHandle>();
    const bool handles = row.kind == kHandles;
    std::shared_ptr<QXCallback> callback;
    // Both lambdas use the comma operator: they count the call, then return whether they handled
    // the outcome.
    if (row.kind != kNoCallback)
      callback = std::make_shared<QXCallback>(
          *handle, [&] { return ++calls, handles; },
          [&](std::shared_ptr<QXError>) { return ++calls, handles; });
    // With its handle gone the callback object still exists, but neither of its functions may run:
    // the expected count is 0.
    if (row.kind == kObserverGone) handle.reset();

    auto m = textMessage("m", QXMessage::DELIVERING);
    if (row.fails)
      chat->callbackError(callback, m, std::make_shared<QXError>(QXError::FILE_INVALID),
                          row.attachment);
    else
      chat->callbackSuccess(callback, m, row.attachment);
    drain();
    EXPECT_EQ(calls.load(), row.callbackCalls);
    const std::vector<std::string> expected =
        *row.heard ? std::vector<std::string>{row.heard} : std::vector<std::string>{};
    EXPECT_EQ(first.events(), expected);
    EXPECT_EQ(second.events(), expected);
    // Only the first listener was given a thread to compare with, so only its flag says anything.
    EXPECT_FALSE(first.offThread());
    // The listeners are locals of this round while the chat manager lives on with their addresses,
    // so they must be taken out before the round ends.
    chat->clearListeners();
  }
}

TEST_F(ChatManagerTest, ListenersAreASetThatMayChangeInsideANotification) {
  Heard twice, remover, stays, late;
  // Adding the same listener twice counts once, so a single removal is enough to silence it.
  chat->addListener(&twice);
  chat->addListener(&twice);
  chat->removeListener(&twice);
  chat->addListener(&remover);
  chat->addListener(&stays);
  // The remover leaves and brings in another listener while being told.
  remover.onList = [&] {
    chat->removeListener(&remover);
    chat->addListener(&late);
  };
  chat->onUpdateConversationList({});
  // late joins during the first notification, does not hear that one and must hear this one, even
  // if it was posted before late joined. So the listeners have to be looked up when a notification
  // runs, not when it is posted.
  chat->callbackMessageHasReadReceipts({textMessage("r", QXMessage::SUCCESS)});
  drain();
  EXPECT_TRUE(twice.events().empty());
  EXPECT_EQ(remover.events(), std::vector<std::string>{"conversations:0"});
  EXPECT_EQ(stays.events(), (std::vector<std::string>{"conversations:0", "read:1"}));
  EXPECT_EQ(late.events(), std::vector<std::string>{"read:1"});
}

// A listener's owner may go away once its removal returned (a client's
// adaptor at a reset): no call may reach it from then on, also not from a
// notification already under way on the callback thread.
TEST_F(ChatManagerTest, ARemovedListenerIsNotCalledOnceRemovalReturned) {
  // Elements of an array have rising addresses, which fixes the order. Were pair[1] called first,
  // it would be done before pair[0] blocks, and the removal would not meet a call still to come.
  Heard pair[2];  // the set calls them by address: pair[0] first
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  pair[0].onList = [&] {
    entered.set_value();
    released.wait();
  };
  std::atomic<bool> removed{false}, calledAfter{false};
  // removed turns true only after removeListener() has returned, so calledAfter catches just the
  // calls that start later, and it keeps the first hit.
  pair[1].onList = [&] { calledAfter = calledAfter || removed; };
  chat->addListener(&pair[0]);
  chat->addListener(&pair[1]);
  chat->onUpdateConversationList({});
  entered.get_future().wait();
  auto removal = std::async(std::launch::async, [&] {
    chat->removeListener(&pair[1]);
    removed = true;
  });
  // pair[0] is held inside its hook at this point, so the notification cannot end and the removal
  // has to be still waiting.
  EXPECT_EQ(removal.wait_for(50ms), std::future_status::timeout)
      << "the removal returned while a notification was under way";
  release.set_value();
  removal.get();
  chat->onUpdateConversationList({});
  drain();
  EXPECT_FALSE(calledAfter.load());
  EXPECT_EQ(pair[0].events().size(), 2u);
  // The notification under way may or may not still reach pair[1] before the removal returns; both
  // are allowed.
  EXPECT_LE(pair[1].events().size(), 1u);
}

// Each row prepares a wait, fires one connection event and then starts waiting. The event may thus
// come before the waiter, and its code must be kept for it. State 2 means the wait was ended with
// a code, state 1 that it ran out of time, as after error 201, which leaves the wait alone.
TEST_F(ChatManagerTest, ConnectionEventsEndWaitsWithTheirCodes) {
  struct Row {
    const char* name;
    std::function<void(QXChatManager&)> event;
    int32_t result;  // 1: the wait was left alone (timed out)
  } rows[] = {
      {"not logged in", [](QXChatManager& c) { c.onDisconnect(std::make_shared<QXError>(201)); }, 1},
      {"lost", [](QXChatManager& c) { c.onDisconnect(std::make_shared<QXError>(300)); }, -3},
      {"no error", [](QXChatManager& c) { c.onDisconnect(nullptr); }, -3},
      {"connected", [](QXChatManager& c) { c.onConnect(); }, -2},
      {"logout", [](QXChatManager& c) { c.onDestroy(); }, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto& tracker = *chat->semaphoreTracker();
    tracker.prepare("msg");
    row.event(*chat);
    std::atomic<bool> done{false};
    // These are plain integers written by the waiter thread. They are read only after join(),
    // which makes the writes visible here.
    int32_t result = 0, state = -1;
    std::thread waiter([&] {
      state = tracker.wait("msg", result, 1000);
      done = true;
    });
    // A wait left alone ends only when the clock passes its limit.
    while (!done && tracker.waiterCount() == 0) std::this_thread::sleep_for(1ms);
    // The clock moves only once the waiter is registered. Moved earlier, the 1001 ms would not
    // count against its limit of 1000 and the wait would not end.
    if (!done) dispatch::Clock::advance(1001ms);
    waiter.join();
    if (row.result == 1) {
      EXPECT_EQ(state, 1);
    } else {
      EXPECT_EQ(state, 2);
      EXPECT_EQ(result, row.result);
    }
  }
}

TEST_F(ChatManagerTest, LogoutStoresUnsentMessagesAsFailedAndTellsNoOne) {
  Heard heard;
  Listening listening(*chat, heard);
  const auto fresh = textMessage("1001", QXMessage::NEW);
  const auto delivering = textMessage("1002", QXMessage::DELIVERING);
  const auto sent = textMessage("1003", QXMessage::SUCCESS);
  // The messages are put into the database first, so that logout has stored entries to change and
  // the checks can read them back.
  ASSERT_TRUE(chat->importMessages({fresh, delivering, sent}));
  for (const auto& m : {fresh, delivering, sent}) chat->cacheSendingMessage(m);
  // A second message under a cached id leaves the cached one in place.
  chat->cacheSendingMessage(textMessage("1001", QXMessage::SUCCESS));
  // The comparison is by pointer: while a message is cached, a search returns the very object that
  // was put in.
  EXPECT_EQ(chat->findMessage("1001"), fresh);
  auto group = std::make_shared<QXGroup>("g1");
  chat->onUpdateMyGroupList({group});
  chat->onUpdateJoinedChatrooms({std::make_shared<QXChatroom>("c1")});

  chat->onDestroy();
  drain();
  EXPECT_EQ(chat->sendingCacheSize(), 0u);
  EXPECT_TRUE(chat->joinedGroups().empty());
  EXPECT_TRUE(chat->joinedChatrooms().empty());
  // Closing and opening the database again makes the checks below depend on what logout stored.
  database->close();
  database->open(kUser);
  EXPECT_EQ(chat->getMessage("1001")->status(), QXMessage::FAIL);
  EXPECT_EQ(chat->getMessage("1002")->status(), QXMessage::FAIL);
  EXPECT_EQ(chat->getMessage("1003")->status(), QXMessage::SUCCESS);
  // Out of the cache, a message is found in the database.
  EXPECT_EQ(chat->findMessage("1002")->status(), QXMessage::FAIL);
  EXPECT_EQ(chat->findMessage("nope"), nullptr);
  // drain() ran after the logout, so a notification posted by it would have been recorded by now.
  EXPECT_TRUE(heard.events().empty());
}

TEST_F(ChatManagerTest, JoinedMapsKeepTheFirstOfARepeatedId) {
  auto first = std::make_shared<QXGroup>("g1");
  auto again = std::make_shared<QXGroup>("g1");
  auto other = std::make_shared<QXGroup>("g2");
  // A null entry is skipped, and of the two groups named g1 the earlier object stays, so four
  // entries give two groups.
  chat->onUpdateMyGroupList({first, nullptr, again, other});
  auto groups = chat->joinedGroups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups["g1"], first);
  // A new list replaces the old one and is not merged with it: g1 is gone and one group is left.
  chat->onUpdateMyGroupList({other});
  EXPECT_EQ(chat->joinedGroups().size(), 1u);

  auto room = std::make_shared<QXChatroom>("c1");
  chat->onUpdateJoinedChatrooms({room, std::make_shared<QXChatroom>("c1")});
  auto rooms = chat->joinedChatrooms();
  ASSERT_EQ(rooms.size(), 1u);
  EXPECT_EQ(rooms["c1"], room);
}

TEST_F(ChatManagerTest, EncryptProviderIsMadeOnceWhenAsked) {
  // Asked with false, the manager only reports what it has, so nothing is made and the answer is
  // null.
  EXPECT_EQ(chat->getEncryptProvider(false), nullptr);
  const auto made = chat->getEncryptProvider(true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(chat->getEncryptProvider(true), made);
  // The provider made by default returns the text unchanged.
  EXPECT_EQ(made->encrypt("text"), "text");
  auto own = std::make_shared<QXEncryptProviderImpl>();
  chat->setEncryptProvider(own);
  // Asking with false again shows that the provider that was set is the one kept, in place of the
  // one made before.
  EXPECT_EQ(chat->getEncryptProvider(false), own);
}

TEST_F(ChatManagerTest, ConversationChangesReachListenersOnTheCallbackThread) {
  Heard heard(chat->callbackThread().get());
  Listening listening(*chat, heard);
  chat->loadAllConversationsFromDB();
  ASSERT_NE(chat->conversationWithType("bob", 0, true), nullptr);
  drain();
  // There is just one event: creating bob is announced, loading the still empty database is not.
  EXPECT_EQ(heard.events(), std::vector<std::string>{"conversations:1"});
  EXPECT_FALSE(heard.offThread());
  // Created conversations are stored.
  chat->conversationManager().clearConversations();
  EXPECT_EQ(chat->loadAllConversationsFromDB().size(), 1u);
  EXPECT_FALSE(chat->isLoggedInAs(kUser));
}

}  // namespace
}  // namespace quillon::testing
