/*
 * Checks who receives a posted notification, in which order, and what happens when observers come
 * and go meanwhile. Handlers append to a log, which is compared with the exact expected sequence.
 * The last test uses two promises to hold a handler open on one thread while another removes it,
 * so its outcome does not depend on timing or sleeps.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace ns {
namespace {

TEST(NotificationCenterTest, DeliversInRegistrationOrderWithPayload) {
  NotificationCenter c;
  std::vector<std::string> log;
  int owner = 0;
  c.addObserver("refreshIndex", [&](const Notification& n) { log.push_back("a:" + n.name); });
  // An empty name observes every notification, and it takes its turn by registration order,
  // between "a" and "b".
  c.addObserver("", [&](const Notification& n) { log.push_back("any:" + n.name); });
  c.addObserver(
      "refreshIndex", [&](const Notification&) { log.push_back("b"); }, &owner);
  // The same owner and name a second time is a second registration, so "b" is logged twice for one
  // post.
  c.addObserver(
      "refreshIndex", [&](const Notification&) { log.push_back("b"); }, &owner);
  c.addObserver("kSelectedChildNoti", [&](const Notification& n) {
    log.push_back("child:" + n.userInfo["student_id"].stringValue() + ":" + n.object.description());
  });

  c.post("addChildNoti");
  c.post("refreshIndex");
  c.post("kSelectedChildNoti", Value(), Value::dict({{"student_id", 42}}));
  EXPECT_EQ(log, (std::vector<std::string>{"any:addChildNoti", "a:refreshIndex", "any:refreshIndex",
                                           "b", "b", "any:kSelectedChildNoti", "child:42:(null)"}));
  // The count takes in the observer of every name: "a", "any" and the two "b" make 4. Removing by
  // owner takes both "b" and leaves 2.
  EXPECT_EQ(c.observerCount("refreshIndex"), 4u);

  c.removeObserver(&owner, "other");
  EXPECT_EQ(c.observerCount("refreshIndex"), 4u);
  c.removeObserver(&owner);
  c.removeObserver(static_cast<const void*>(nullptr));  // removes nothing
  EXPECT_EQ(c.observerCount("refreshIndex"), 2u);
}

TEST(NotificationCenterTest, ObserversChangedDuringPost) {
  NotificationCenter c;
  std::vector<std::string> log;
  // The handlers capture these by reference, because a token is known only after addObserver
  // returns; they hold the real values by the time of the first post.
  NotificationCenter::Token second = 0, self = 0;
  c.addObserver("n", [&](const Notification&) {
    log.push_back("first");
    c.removeObserver(second);  // a later observer removed before its turn
    c.addObserver("n", [&](const Notification&) { log.push_back("added"); });
  });
  second = c.addObserver("n", [&](const Notification&) { log.push_back("second"); });
  self = c.addObserver("n", [&](const Notification&) {
    log.push_back("self");
    c.removeObserver(self);  // removing itself from inside does not wait for itself
  });

  c.post("n");
  EXPECT_EQ(log, (std::vector<std::string>{"first", "self"}));
  log.clear();
  // The first handler runs again, removes a token that is already gone and adds another observer.
  // Only the one added during the previous post is delivered, so "added" appears once.
  c.post("n");
  EXPECT_EQ(log, (std::vector<std::string>{"first", "added"}));
}

TEST(NotificationCenterTest, RemovalWaitsForAHandlerRunningOnAnotherThread) {
  NotificationCenter c;
  std::promise<void> entered, release;
  std::atomic<bool> finished{false};
  auto token = c.addObserver("chatHintMessage", [&](const Notification&) {
    entered.set_value();
    release.get_future().wait();
    finished = true;
  });
  std::thread poster([&] { c.post("chatHintMessage"); });
  // Removal must start only once the handler is inside, or it could win the race and the handler
  // would never run.
  entered.get_future().wait();
  // Removal needs a thread of its own: it blocks until the handler ends, and the handler ends only
  // after this thread sets release below.
  auto removal = std::async(std::launch::async, [&] {
    c.removeObserver(token);
    return finished.load();  // the handler must be done by the time removal returns
  });
  release.set_value();
  EXPECT_TRUE(removal.get());
  poster.join();
  c.post("chatHintMessage");  // no longer delivered: the promise would throw if it were
}

}  // namespace
}  // namespace ns
