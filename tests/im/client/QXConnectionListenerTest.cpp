// The connection adaptor: which delegate call each core connection event
// becomes, and the client's registrations through it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "im/client/QXClient.h"
#include "im/client/QXConnectionListener.h"
#include "im/runtime/QXError.h"
#include "tests/im/client/ClientFixture.h"

namespace {

// Raises core connection events on the adaptor and checks which delegate calls come out, in what
// order and on which queue. Recorder turns each call into a short string, so a whole sequence
// compares as one vector. Delivery is asynchronous: a test raises events, drains the main queue or
// the worker, and only then reads the recorded calls. Some tests drive a local listener, others go
// through the shared client.
class Recorder : public QXClientDelegate {
 public:
  void didConnectionStateChanged(QXConnectionState state) override {
    calls.push_back("state " + std::to_string(state));
  }
  void didAutoLoginWithError(const std::optional<QXError>& error) override {
    calls.push_back("autoLogin " + (error ? std::to_string(error->code) : std::string("ok")));
  }
  void didLoginFromOtherDevice() override { calls.push_back("otherDevice"); }
  void didRemovedFromServer() override { calls.push_back("removed"); }
  std::vector<std::string> calls;
};

// Not a client delegate at all.
class Stranger {
 public:
  virtual ~Stranger() = default;
};

using ConnectionListenerTest = qxtest::ClientFixture;

std::shared_ptr<quillon::QXError> coreError(int32_t code) {
  return std::make_shared<quillon::QXError>(code);
}

TEST_F(ConnectionListenerTest, CoreEventsBecomeDelegateCalls) {
  struct Case {
    const char* name;
    std::function<void(qxsdk::QXConnectionListener&)> raise;
    std::vector<std::string> heard;
  };
  // Codes 206 and 207 replace the state call instead of adding to it: 206 yields just
  // "otherDevice". Code 2 and a null error both yield "state 1", and a pong yields nothing.
  const std::vector<Case> cases = {
      {"connect", [](auto& l) { l.onConnect(); }, {"state 0"}},
      {"network lost", [](auto& l) { l.onDisconnect(coreError(2)); }, {"state 1"}},
      {"no error", [](auto& l) { l.onDisconnect(nullptr); }, {"state 1"}},
      {"other device", [](auto& l) { l.onDisconnect(coreError(206)); }, {"otherDevice"}},
      {"removed", [](auto& l) { l.onDisconnect(coreError(207)); }, {"removed"}},
      {"pong", [](auto& l) { l.onPong(); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new listener and recorder per case keep one case's calls out of the next comparison.
    qxsdk::QXConnectionListener listener;
    auto d = std::make_shared<Recorder>();
    listener.addDelegate(d, nullptr);
    c.raise(listener);
    EXPECT_TRUE(d->calls.empty());  // delivered later, on the main queue
    pumpMain();
    EXPECT_EQ(d->calls, c.heard);
  }
}

TEST_F(ConnectionListenerTest, EventsBeforeTheFirstRegistrationAreDropped) {
  qxsdk::QXConnectionListener listener;
  // Removing null before any registration must be harmless and leave the delegate list uncreated.
  listener.removeDelegate(nullptr);
  EXPECT_EQ(listener.delegates(), nullptr);
  listener.onConnect();
  listener.onDisconnect(coreError(206));
  auto d = std::make_shared<Recorder>();
  listener.addDelegate(d, nullptr);
  // The queue is drained after the registration, so an empty record shows the events were dropped
  // when raised, not held for a later delegate.
  pumpMain();
  EXPECT_TRUE(d->calls.empty());
  listener.onConnect();
  pumpMain();
  EXPECT_EQ(d->calls, std::vector<std::string>{"state 0"});
}

TEST_F(ConnectionListenerTest, ClientRegistersThroughItsAdaptor) {
  auto& client = QXClient::sharedClient();
  auto onMain = std::make_shared<Recorder>();
  auto onWorker = std::make_shared<Recorder>();
  auto worker = dispatch::Queue::serial("client-delegate");
  client.addDelegate(onMain, nullptr);
  client.addDelegate(onWorker, worker);
  // The client is shared, so this exact count also needs no earlier registration to be still
  // counted.
  EXPECT_EQ(client.delegateCount(), 2u);

  client.connectionListener()->onDisconnect(coreError(206));
  client.connectionListener()->onDisconnect(coreError(2));
  // On a serial queue this empty block runs after the deliveries already queued, so both calls are
  // recorded once it returns.
  worker->sync([] {});
  EXPECT_EQ(onWorker->calls, (std::vector<std::string>{"otherDevice", "state 1"}));
  EXPECT_TRUE(onMain->calls.empty());
  pumpMain();
  EXPECT_EQ(onMain->calls, (std::vector<std::string>{"otherDevice", "state 1"}));

  client.removeDelegate(onWorker.get());
  client.connectionListener()->onDisconnect(coreError(207));
  // Draining the worker again gives a wrongly delivered call time to land before the size check.
  worker->sync([] {});
  pumpMain();
  EXPECT_EQ(onWorker->calls.size(), 2u);
  EXPECT_EQ(onMain->calls.back(), "removed");
}

// Registration takes the delegate interface: an object that is not a client
// delegate does not convert, and a null one is ignored.
static_assert(!std::is_convertible_v<std::shared_ptr<Stranger>, std::weak_ptr<QXClientDelegate>>);

TEST_F(ConnectionListenerTest, NullDelegateIsIgnored) {
  auto& client = QXClient::sharedClient();
  client.addDelegate(std::shared_ptr<QXClientDelegate>(), nullptr);
  EXPECT_EQ(client.delegateCount(), 0u);
}

}  // namespace
