#pragma once
// A chat manager over a real session with the sandbox's IM servers, for the
// sending and transfer tests: outcome recorders, message builders and a
// driver that moves the virtual clock whenever a send loop waits.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "im/protocol/generated/msync.pb.h"
#include "im/runtime/QXError.h"
#include "im/runtime/QXSemaphoreTracker.h"
#include "im/runtime/QXTaskQueue.h"
#include "im/session/QXChatManager.h"
#include "im/session/QXChatManagerListener.h"
#include "im/session/QXSessionManager.h"
#include "im/storage/QXCallback.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "tests/im/session/SessionFixture.h"
#include "tests/support/Eventually.h"

namespace quillon::testing {

using sandbox::ImUploadAnswer;

// What one operation's callback heard.
class Outcome {
 public:
  std::shared_ptr<QXCallback> callback(const QXCallbackObserverHandle& handle) {
    return std::make_shared<QXCallback>(
        handle,
        [this] {
          std::lock_guard<std::mutex> lk(mu_);
          ++successes_;
          cv_.notify_all();
          return true;
        },
        [this](std::shared_ptr<QXError> e) {
          std::lock_guard<std::mutex> lk(mu_);
          failures_.push_back(e->code);
          texts_.push_back(e->description);
          cv_.notify_all();
          return true;
        },
        [this](int percent) {
          std::lock_guard<std::mutex> lk(mu_);
          progress_.push_back(percent);
        });
  }
  bool done() {
    std::lock_guard<std::mutex> lk(mu_);
    return successes_ + failures_.size() > 0;
  }
  // Outcomes arrive on the callback thread; real time, no clock involved.
  bool waitDone(std::chrono::milliseconds limit = ovtest::kFarLimit) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, limit, [&] { return successes_ + failures_.size() > 0; });
  }
  int successes() {
    std::lock_guard<std::mutex> lk(mu_);
    return successes_;
  }
  std::vector<int> failures() {
    std::lock_guard<std::mutex> lk(mu_);
    return failures_;
  }
  std::vector<std::string> texts() {
    std::lock_guard<std::mutex> lk(mu_);
    return texts_;
  }
  std::vector<int> progress() {
    std::lock_guard<std::mutex> lk(mu_);
    return progress_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int successes_ = 0;
  std::vector<int> failures_;
  std::vector<std::string> texts_;
  std::vector<int> progress_;
};

// Status changes ("status:code") and attachment changes ("a:code") heard.
class Statuses : public QXChatManagerListener {
 public:
  using QXChatManagerListener::onMessageStatusChanged;
  void onMessageStatusChanged(const std::shared_ptr<QXMessage>& message,
                              const std::shared_ptr<QXError>& error) override {
    add(std::to_string(message->status()) + ":" + std::to_string(error->code));
  }
  void onMessageAttachmentsStatusChanged(const std::shared_ptr<QXMessage>&,
                                         const std::shared_ptr<QXError>& error) override {
    add("a:" + std::to_string(error->code));
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lk(mu_);
    return events_;
  }

 private:
  void add(const std::string& e) {
    std::lock_guard<std::mutex> lk(mu_);
    events_.push_back(e);
  }
  std::mutex mu_;
  std::vector<std::string> events_;
};

class ChatSendTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    server->model().addUser("bob", "b0bpass");
    makeManager();
    session = std::make_shared<QXSessionManager>(manager);
    chat = std::make_unique<QXChatManager>(manager, session, database);
    session->addConnectionListener(chat.get());
  }
  void TearDown() override {
    if (session && chat) {
      if (session->loginState() != QXSessionManager::LOGGED_OUT) {
        chat->onDestroy();
        session->logout();
      }
      // As the core client ends: the session's queues stop before the chat
      // manager goes, so no receive step, connection news or outcome queued
      // there runs into a destroyed manager.
      session->clearTaskQueues();
      session->removeConnectionListener(chat.get());
    }
    chat.reset();
    session.reset();
    SessionFixture::TearDown();
  }

  void login() {
    ASSERT_EQ(session->login(kUser, kPassword, false)->code, 0);
    ASSERT_TRUE(ovtest::eventually(
        [&] { return session->connectState() == QXSessionManager::CONNECTED; }));
  }

  // A text from the user with this id (digits: generateMsgId()).
  std::shared_ptr<QXMessage> text(const std::string& id,
                                  QXMessage::ChatType chatType = QXMessage::CHAT) {
    auto m = QXMessage::createSendMessage(kUser, chatType == QXMessage::CHAT ? "bob" : "room1",
                                          std::make_shared<QXTextMessageBody>("hi"), chatType);
    m->setMsgId(id);
    return m;
  }

  // A text whose every upload the server takes and leaves unanswered.
  std::shared_ptr<QXMessage> unansweredText() {
    auto m = text(QXMessage::generateMsgId());
    ImUploadAnswer silent;
    silent.silent = true;
    box->imSync().scriptUploadAnswer(std::stoull(m->msgId()), silent);
    return m;
  }

  std::shared_ptr<Outcome> attach(const std::shared_ptr<QXMessage>& m) {
    auto outcome = std::make_shared<Outcome>();
    m->setCallback(outcome->callback(handle));
    outcomes.push_back(outcome);
    return outcome;
  }

  // Moves the clock past a send loop's wait once one has been blocked for a
  // while in real time (so a connection or answer on its way lands first),
  // until `done` holds. Connection work (a reconnect: queued behind the
  // receive step, or under way) runs in real time first.
  template <class Pred>
  bool driveUntil(Pred done, std::chrono::milliseconds step = std::chrono::milliseconds(30001)) {
    auto blockedSince = std::chrono::steady_clock::time_point::max();
    auto connecting = [&] {
      const size_t pending = session->connectQueue()->pendingCount();
      const int32_t state = session->connectState();
      return pending > 1 || state == QXSessionManager::CONNECTING ||
             (state != QXSessionManager::CONNECTED && pending > 0);
    };
    return ovtest::eventually(
        [&] {
          if (done()) return true;
          const auto now = std::chrono::steady_clock::now();
          if (chat->semaphoreTracker()->waiterCount() == 0 || connecting()) {
            blockedSince = std::chrono::steady_clock::time_point::max();
          } else if (blockedSince == std::chrono::steady_clock::time_point::max()) {
            blockedSince = now;
          } else if (now - blockedSince > std::chrono::milliseconds(150)) {
            dispatch::Clock::advance(step);
            blockedSince = std::chrono::steady_clock::time_point::max();
          }
          return false;
        },
        std::chrono::seconds(30));
  }

  // Waits for a task posted to the queue now, twice: what was posted before
  // has at least started, and quick tasks have ended.
  static void settleQueue(const std::shared_ptr<QXTaskQueue>& queue) {
    for (int i = 0; i < 2; ++i)
      if (!ranWithin(*queue)) {
        ADD_FAILURE() << "a queue task did not run within " << ovtest::kFarLimit.count() << " s";
        return;
      }
  }

  // The status of the row stored under `id` as the file holds it (the
  // database hands out the live objects of messages in use); -1: no row.
  int storedStatus(const std::string& id) const {
    sqlite3* db = nullptr;
    int status = -1;
    if (sqlite3_open_v2(paths->databaseFile(kUser).c_str(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT status FROM message WHERE msgid=?", -1, &st, nullptr) ==
          SQLITE_OK) {
        sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) status = sqlite3_column_int(st, 0);
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return status;
  }

  // How many uploads of this message id the server received.
  size_t uploadsOf(const std::string& id) const {
    size_t n = 0;
    for (const auto& frame : box->imSync().received(sandbox::ImSyncServer::kCommandSync)) {
      pb::CommSyncUL upload;
      if (upload.ParseFromString(frame.payload) && upload.has_meta() &&
          std::to_string(upload.meta().id()) == id)
        ++n;
    }
    return n;
  }

  // Runs what the callback thread holds now (the listeners' connection
  // news, outcomes): a one-worker queue, so what was posted before has ended.
  void settleCallbacks() {
    if (!ranWithin(*chat->callbackThread()))
      ADD_FAILURE() << "the callback thread did not run a task within "
                    << ovtest::kFarLimit.count() << " s";
  }

  // Holds a one-worker queue (the callback thread, the connect queue) as a
  // busy task would, until release().
  class Hold {
   public:
    template <class Queue>
    explicit Hold(Queue& queue) {
      queue.addTask([gate = gate_] { gate.wait(); });
    }
    ~Hold() { release(); }
    void release() {
      if (!released_) open_.set_value();
      released_ = true;
    }

   private:
    std::promise<void> open_;
    std::shared_future<void> gate_ = open_.get_future().share();
    bool released_ = false;
  };

  // When old connection news reaches a silent send (see ChatSendTest.cpp).
  enum class LateDuring { kAnswerWait, kConnectionWait };
  void lateConnectionNews(LateDuring late);

  QXCallbackObserverHandle handle;
  std::vector<std::shared_ptr<Outcome>> outcomes;
  std::shared_ptr<QXSessionManager> session;
  std::unique_ptr<QXChatManager> chat;
};

}  // namespace quillon::testing
