/*
 * Every delegate callback becomes one line of text through add(), which also keeps the messages it
 * carried and checks the queue it ran on. The readers return copies taken under the mutex that
 * add() writes under, so a test can poll them while callbacks still arrive.
 */
#pragma once
// Chat delegate calls as text in the order they arrived ("messages <ids>",
// "status <id> <code>", "conversations <count>"...), the messages heard, and
// whether every call ran on the main queue.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "im/client/QXChatManagerDelegate.h"
#include "im/client/QXConversation.h"
#include "im/client/QXMessage.h"
#include "platform/dispatch/Queue.h"

namespace qxtest {

class ChatRecorder : public QXChatManagerDelegate {
 public:
  void didUpdateConversationList(
      const std::vector<std::shared_ptr<QXConversation>>& list) override {
    add("conversations " + std::to_string(list.size()), {});
  }
  void didReceiveMessages(const Messages& m) override { add("messages", m); }
  void didReceiveCmdMessages(const Messages& m) override { add("cmds", m); }
  void didReceiveHasReadAcks(const Messages& m) override { add("read", m); }
  void didReceiveHasDeliveredAcks(const Messages& m) override { add("delivered", m); }
  void didMessageStatusChanged(const std::shared_ptr<QXMessage>& m,
                               const std::optional<QXError>& e) override {
    // An absent error is written as 0, so a status change of m1 without an error reads "status m1
    // 0".
    add("status " + m->messageId() + " " + std::to_string(e ? e->code : 0), {m});
  }
  void didMessageAttachmentsStatusChanged(const std::shared_ptr<QXMessage>& m,
                                          const std::optional<QXError>& e) override {
    add("attachments " + m->messageId() + " " + std::to_string(e ? e->code : 0), {m});
  }

  std::vector<std::string> calls() {
    std::lock_guard lk(mu_);
    return calls_;
  }
  // Calls that begin with `prefix`.
  size_t count(const std::string& prefix) {
    // Plain prefix match: "status m1" also counts "status m10 0", so end the prefix with a space
    // to pin one id.
    size_t n = 0;
    for (const auto& call : calls())
      n += call.rfind(prefix, 0) == 0;
    return n;
  }
  Messages heard() {
    std::lock_guard lk(mu_);
    return messages_;
  }
  bool allOnMain() const { return allOnMain_; }

 private:
  void add(std::string call, const Messages& messages) {
    // One call off the main queue clears the flag for good. It is atomic because it is written and
    // read without the mutex.
    if (dispatch::Queue::current() != &dispatch::Queue::main())
      allOnMain_ = false;
    std::lock_guard lk(mu_);
    for (const auto& m : messages) {
      // These two kinds already carry their id; the others get theirs here, so m1 and m2 give
      // "messages m1 m2".
      if (call.rfind("status", 0) != 0 && call.rfind("attachments", 0) != 0)
        call += " " + m->messageId();
      messages_.push_back(m);
    }
    calls_.push_back(std::move(call));
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
  Messages messages_;
  std::atomic<bool> allOnMain_{true};
};

}  // namespace qxtest
