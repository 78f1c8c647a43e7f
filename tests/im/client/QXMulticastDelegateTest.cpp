// The multicast delegate on real queues: registration order, each
// delegate's own queue, pruning of freed delegates, removal by queue, the
// enumerator's snapshot.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "im/client/QXClientDelegate.h"
#include "im/client/QXGroup.h"
#include "im/client/QXGroupManagerDelegate.h"
#include "im/client/QXMulticastDelegate.h"
#include "im/groups/data/QXGroup.h"
#include "tests/im/client/ClientFixture.h"

namespace {

// Calls heard by the test's delegates, in the order they ran.
struct Journal {
  // Delegates write from worker queues while the test thread reads, so each access to the lines
  // takes this lock.
  std::mutex mu;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lk(mu);
    lines.push_back(std::move(line));
  }
  // Returns a copy, which the test can compare after the lock is released.
  std::vector<std::string> read() {
    std::lock_guard lk(mu);
    return lines;
  }
};

// Implements the connection callback and notes whether it ran on `queue`.
class Listening : public QXClientDelegate {
 public:
  // The queue is only borrowed for the check, and null means any queue will do. The journal must
  // outlive the delegate.
  Listening(std::string name, Journal& journal, dispatch::Queue* queue = nullptr)
      : name_(std::move(name)), journal_(journal), queue_(queue) {}
  void didConnectionStateChanged(QXConnectionState state) override {
    // A call on the wrong queue adds a suffix to its line, so a plain comparison of the journal
    // also catches queue mistakes.
    const bool onQueue = !queue_ || queue_->isCurrent();
    journal_.add(name_ + ":" + std::to_string(state) + (onQueue ? "" : " (wrong queue)"));
  }

 private:
  std::string name_;
  Journal& journal_;
  dispatch::Queue* queue_;
};

// Implements nothing.
class Silent : public QXClientDelegate {};

class MulticastTest : public qxtest::ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    serial = dispatch::Queue::serial("multicast-test");
    other = dispatch::Queue::serial("multicast-test-2");
  }
  // Waits until everything posted to the worker queues and the main queue ran.
  void settle() {
    // An empty task run with sync on a serial queue returns only after everything posted before it
    // has finished. The main queue runs only when the test pumps it, and that comes last.
    serial->sync([] {});
    other->sync([] {});
    pumpMain();
  }
  void send(QXConnectionState state = QXConnectionConnected) {
    multicast.invoke(&QXClientDelegate::didConnectionStateChanged, state);
  }

  // Declared before the multicast and thus destroyed after it, as the delegates keep a reference
  // to it.
  Journal journal;
  std::shared_ptr<dispatch::Queue> serial, other;
  QXMulticastDelegate<QXClientDelegate> multicast;
};

// Two callbacks with different argument types are sent with nobody registered; neither may fail or
// add an entry.
TEST_F(MulticastTest, EmptyMulticastSwallowsEvents) {
  send();
  multicast.invoke(&QXClientDelegate::didAutoLoginWithError, QXError{205, "x"});
  settle();
  EXPECT_EQ(multicast.count(), 0u);
}

TEST_F(MulticastTest, OnlyTheImplementingDelegateRunsOnItsOwnQueue) {
  auto a = std::make_shared<Listening>("A", journal, serial.get());
  auto b = std::make_shared<Silent>();
  multicast.addDelegate(b, QXMainQueue());
  multicast.addDelegate(a, serial);
  send(QXConnectionDisconnected);
  settle();
  // Exactly one line, without the suffix, shows that A ran once and on its own queue. Registering
  // B first checks that a delegate which overrides nothing does not get in the way.
  EXPECT_EQ(journal.read(), std::vector<std::string>{"A:1"});
}

// Either part missing, an already empty weak pointer or a null queue, makes the registration a
// no-op.
TEST_F(MulticastTest, MissingDelegateOrQueueRegistersNothing) {
  auto a = std::make_shared<Listening>("A", journal);
  multicast.addDelegate(std::weak_ptr<QXClientDelegate>(), serial);
  multicast.addDelegate(a, nullptr);
  EXPECT_EQ(multicast.count(), 0u);
}

TEST_F(MulticastTest, FreedDelegateIsPrunedAtTheNextEventOnly) {
  auto a = std::make_shared<Listening>("A", journal);
  auto b = std::make_shared<Listening>("B", journal);
  multicast.addDelegate(a, QXMainQueue());
  multicast.addDelegate(b, QXMainQueue());
  // The multicast holds its delegates weakly, so this frees A although it is still registered.
  a.reset();
  EXPECT_EQ(multicast.count(), 2u);  // still counted until an event
  send();
  // Checked before the main queue is pumped: the freed entry goes while the event is being sent,
  // not when the posted call runs.
  EXPECT_EQ(multicast.count(), 1u);
  pumpMain();
  EXPECT_EQ(journal.read(), std::vector<std::string>{"B:0"});
}

TEST_F(MulticastTest, PostedCallHoldsItsDelegateUntilItRan) {
  auto a = std::make_shared<Listening>("A", journal);
  std::weak_ptr<Listening> weak = a;
  multicast.addDelegate(a, QXMainQueue());
  send();
  a.reset();  // freed by its owner after the event was posted
  // The posted call holds a strong reference of its own, and running it releases the last one.
  EXPECT_FALSE(weak.expired());
  pumpMain();
  EXPECT_EQ(journal.read(), std::vector<std::string>{"A:0"});
  EXPECT_TRUE(weak.expired());
}

TEST_F(MulticastTest, RemovalByDelegateOrByQueue) {
  auto a = std::make_shared<Listening>("A", journal);
  multicast.addDelegate(a, serial);
  multicast.addDelegate(a, other);
  // Giving a queue removes only the registration on that queue; the one on the first serial queue
  // still delivers.
  multicast.removeDelegate(a.get(), other.get());
  EXPECT_EQ(multicast.count(), 1u);
  send();
  settle();
  EXPECT_EQ(journal.read(), std::vector<std::string>{"A:0"});

  multicast.addDelegate(a, other);
  // Without a queue, both registrations of the delegate go at once.
  multicast.removeDelegate(a.get());
  EXPECT_EQ(multicast.count(), 0u);
  send();
  settle();
  EXPECT_EQ(journal.read().size(), 1u);
}

// Registrations are not merged, even with the same delegate and the same queue.
TEST_F(MulticastTest, DelegateRegisteredTwiceHearsEachEventTwice) {
  auto a = std::make_shared<Listening>("A", journal);
  multicast.addDelegate(a, serial);
  multicast.addDelegate(a, serial);
  send();
  settle();
  EXPECT_EQ(journal.read(), (std::vector<std::string>{"A:0", "A:0"}));
}

// Both delegates share one serial queue, which is what makes the order across them predictable. On
// separate queues only the order within each would be fixed.
TEST_F(MulticastTest, EventsKeepTheirOrderOnOneSerialQueueAndDelegatesTheirs) {
  auto a = std::make_shared<Listening>("A", journal, serial.get());
  auto b = std::make_shared<Listening>("B", journal, serial.get());
  multicast.addDelegate(a, serial);
  multicast.addDelegate(b, serial);
  for (int i = 0; i < 50; ++i)
    send(i % 2 ? QXConnectionDisconnected : QXConnectionConnected);
  settle();
  auto lines = journal.read();
  ASSERT_EQ(lines.size(), 100u);
  for (int i = 0; i < 50; ++i) {
    const std::string state = i % 2 ? "1" : "0";
    EXPECT_EQ(lines[2 * i], "A:" + state);
    EXPECT_EQ(lines[2 * i + 1], "B:" + state);
  }
}

TEST_F(MulticastTest, RegistrationChangesCountWhileEarlierEventsAreStillQueued) {
  // Main-queue tasks wait for pumpMain(), so each event's task still holds
  // its delegates when the next event is sent.
  auto a = std::make_shared<Listening>("A", journal);
  auto b = std::make_shared<Listening>("B", journal);
  auto c = std::make_shared<Listening>("C", journal);
  multicast.addDelegate(a, QXMainQueue());
  multicast.addDelegate(b, QXMainQueue());
  // The numbers 0 to 3 serve only to label the events in the journal.
  send(static_cast<QXConnectionState>(0));
  multicast.addDelegate(c, QXMainQueue());
  send(static_cast<QXConnectionState>(1));
  // Removal affects later events only. The calls for events 0 and 1 are already posted, so A still
  // hears both when the queue is pumped.
  multicast.removeDelegate(a.get());
  send(static_cast<QXConnectionState>(2));
  send(static_cast<QXConnectionState>(3));
  pumpMain();
  EXPECT_EQ(journal.read(), (std::vector<std::string>{"A:0", "B:0", "A:1", "B:1", "C:1", "B:2", "C:2",
                                                      "B:3", "C:3"}));
}

TEST_F(MulticastTest, DelegateFreedOnOneQueueIsPrunedWhileAnotherQueueStillHoldsItsEvent) {
  auto a = std::make_shared<Listening>("A", journal);
  auto b = std::make_shared<Listening>("B", journal);
  std::weak_ptr<Listening> weakB = b;
  multicast.addDelegate(a, QXMainQueue());
  multicast.addDelegate(b, serial);
  send(QXConnectionConnected);
  serial->sync([] {});  // B heard it; A's call still waits on the main queue
  b.reset();
  // The scenario depends on B being gone here: its call has run and no queued task may still hold
  // it.
  ASSERT_TRUE(weakB.expired());
  send(QXConnectionDisconnected);
  // B was dropped during the second event, while A's call from the first was still waiting.
  EXPECT_EQ(multicast.count(), 1u);
  settle();
  // B comes first because its queue was drained before the main queue was pumped at all.
  EXPECT_EQ(journal.read(), (std::vector<std::string>{"B:0", "A:0", "A:1"}));
}

TEST_F(MulticastTest, ArgumentsReachTheDelegateIntact) {
  struct Leaves : QXGroupManagerDelegate {
    // Needs no lock, since the delegate runs on the main queue, which the test thread pumps
    // itself.
    std::vector<std::string> heard;
    void didReceiveLeavedGroup(const Group& group, int32_t reason) override {
      heard.push_back((group ? group->groupId().value_or("none") : "nil") + "/" + std::to_string(reason));
    }
  };
  QXMulticastDelegate<QXGroupManagerDelegate> groups;
  auto d = std::make_shared<Leaves>();
  groups.addDelegate(d, QXMainQueue());
  {
    // The test's own reference ends with this block, so the posted call has to keep the group
    // alive to report "g1".
    auto group = QXGroup::initWithCoreImpl(std::make_shared<quillon::QXGroup>("g1"));
    groups.invoke(&QXGroupManagerDelegate::didReceiveLeavedGroup, group, 2);
  }  // the caller's group is gone before the call runs
  // A null group must arrive as null and not stop the call.
  groups.invoke(&QXGroupManagerDelegate::didReceiveLeavedGroup, nullptr, 0);
  pumpMain();
  EXPECT_EQ(d->heard, (std::vector<std::string>{"g1/2", "nil/0"}));
}

TEST_F(MulticastTest, EnumeratorWalksASnapshot) {
  auto a = std::make_shared<Listening>("A", journal);
  auto b = std::make_shared<Silent>();
  auto c = std::make_shared<Listening>("C", journal);
  multicast.addDelegate(a, serial);
  multicast.addDelegate(b, QXMainQueue());
  // Holds A and B. Later additions stay invisible to it, while later removals are respected, as
  // the second enumerator shows.
  auto enumerator = multicast.delegateEnumerator();
  multicast.addDelegate(c, other);  // after the snapshot: not seen
  EXPECT_EQ(enumerator.count(), 2u);
  // Only the Listening entries count: A in the snapshot, A and C in the live multicast.
  EXPECT_EQ(enumerator.countOfClass<Listening>(), 1u);
  EXPECT_EQ(multicast.countOfClass<Listening>(), 2u);

  std::shared_ptr<QXClientDelegate> d;
  std::shared_ptr<dispatch::Queue> q;
  ASSERT_TRUE(enumerator.getNextDelegate(&d, &q));
  EXPECT_EQ(d, a);
  EXPECT_EQ(q, serial);
  // The queue is optional; null means that the caller does not want it.
  ASSERT_TRUE(enumerator.getNextDelegate(&d, nullptr));
  EXPECT_EQ(d, b);
  EXPECT_FALSE(enumerator.getNextDelegate(&d, &q));

  // A removal since the snapshot is skipped; the class filter skips B.
  auto again = multicast.delegateEnumerator();
  multicast.removeDelegate(a.get());
  std::shared_ptr<Listening> listening;
  // This snapshot has A, B and C. A was removed since and B is of another class, so the first hit
  // is C and the next call finds nothing.
  ASSERT_TRUE(again.getNextDelegateOfClass<Listening>(&listening, &q));
  EXPECT_EQ(listening, c);
  EXPECT_EQ(q, other);
  EXPECT_FALSE(again.getNextDelegateOfClass<Listening>(&listening, &q));
}

}  // namespace
