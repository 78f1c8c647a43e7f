// TCP connection against raw loopback peers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "im/protocol/ConnectionDataHandler.h"
#include "im/protocol/ConnectionTCPClient.h"
#include "im/protocol/LogSink.h"
#include "tests/im/protocol/ProtocolTestKit.h"
#include "tests/im/protocol/UnansweredPort.h"
#include "tests/support/Eventually.h"

using namespace protocol_test;

namespace {

// A listening loopback socket; accept() hands out the peer's end.
class RawPeer {
 public:
  RawPeer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listenFd_, 4);
    socklen_t n = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~RawPeer() {
    if (fd_ >= 0)
      ::close(fd_);
    ::close(listenFd_);
  }
  int port() const { return port_; }
  void accept() { fd_ = ::accept(listenFd_, nullptr, nullptr); }
  void write(const std::string& s) {
    ASSERT_EQ(::send(fd_, s.data(), s.size(), 0), ssize_t(s.size()));
  }
  size_t readAll(size_t expected) {
    std::string buf(65536, '\0');
    size_t total = 0;
    while (total < expected) {
      const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
      if (n <= 0)
        break;
      total += static_cast<size_t>(n);
    }
    return total;
  }
  void close(bool reset) {
    if (reset) {
      linger l{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int listenFd_ = -1;
  int fd_ = -1;
  int port_ = 0;
};

class RecordingData : public ConnectionDataHandler {
 public:
  void handleReceivedData(ConnectionBase*, std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(mu);
    data.append(bytes);
  }
  void handleConnect(ConnectionBase*) override { ++connects; }
  void handleDisconnect(ConnectionBase*, int reason) override {
    std::lock_guard<std::mutex> lock(mu);
    reasons.push_back(reason);
  }
  std::vector<int> disconnects() {
    std::lock_guard<std::mutex> lock(mu);
    return reasons;
  }
  std::mutex mu;
  std::string data;
  std::atomic<int> connects{0};
  std::vector<int> reasons;
};

int closedPort() {
  RawPeer peer;
  return peer.port();  // nothing listens once the peer is gone
}

class ConnectionTest : public ::testing::Test {
 protected:
  ConnectionTest() { sink.registerLogHandler(0, 0xffffff, &logs); }
  void connectToPeer() {
    connection.setServer("127.0.0.1", peer.port());
    ASSERT_EQ(connection.connect(5), 0);
    peer.accept();
  }
  LogCollector logs;
  LogSink sink;
  RecordingData data;
  RawPeer peer;
  ConnectionTCPClient connection{&data, &sink};
};

TEST_F(ConnectionTest, ConnectFailuresReportTheirReason) {
  struct Case {
    const char* what;
    std::string host;
    int port;
    int reason;
  };
  const Case cases[] = {
      {"refused", "127.0.0.1", closedPort(), 4},
      {"empty host", "", 5222, 5},
      {"empty host on the fallback port", "", -1, 5},
      {"fallback port 433 refused", "127.0.0.1", -1, 4},
      {"not an address", "300.1.2.3", 80, 5},
  };
  for (const auto& c : cases) {
    RecordingData handler;
    ConnectionTCPClient conn(&handler, &sink);
    conn.setServer(c.host, c.port);
    EXPECT_EQ(conn.connect(2), c.reason) << c.what;
    EXPECT_EQ(handler.disconnects(), std::vector<int>{c.reason}) << c.what;
    EXPECT_EQ(handler.connects, 0) << c.what;
  }
  EXPECT_TRUE(logs.contains("connect(): connection refused"));
  EXPECT_TRUE(logs.contains("connect(): host not found"));

  ConnectionTCPClient orphan(nullptr, &sink);
  orphan.setServer("127.0.0.1", peer.port());
  EXPECT_EQ(orphan.connect(2), ConnectionBase::kNotConnected);
}

// A host that answers nothing holds a connect for its whole limit; the
// owner's cut ends it at once wherever in the wait it comes (also before the
// connect began), as the cut reason rather than a failure, and every later
// connect fails as it starts.
TEST_F(ConnectionTest, ACutEndsAnUnansweredConnectAtOnceAndLaterOnesAsTheyStart) {
  using Clock = std::chrono::steady_clock;
  // A cut that did not end the wait would take the connect's 40 s; a loaded
  // machine takes a few seconds at worst. 10 s stays far from both.
  constexpr auto kCutBound = std::chrono::seconds(10);
  ovtest::UnansweredPort silent;
  ASSERT_TRUE(silent.stalls());
  {
    RecordingData handler;
    ConnectionTCPClient conn(&handler, &sink);
    conn.setServer("127.0.0.1", silent.port());
    const auto start = Clock::now();
    EXPECT_EQ(conn.connect(1), ConnectionBase::kConnectTimeout);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));
  }
  for (int delayMs : {0, 1, 4, 15, 40, 90, 200, 450}) {
    RecordingData handler;
    ConnectionTCPClient conn(&handler, &sink);
    conn.setServer("127.0.0.1", silent.port());
    auto connect = std::async(std::launch::async, [&] { return conn.connect(40); });
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    const auto cutAt = Clock::now();
    conn.cutConnects();
    ASSERT_EQ(connect.wait_for(ovtest::kFarLimit), std::future_status::ready) << delayMs;
    EXPECT_LT(Clock::now() - cutAt, kCutBound) << delayMs;
    EXPECT_EQ(connect.get(), ConnectionBase::kCut) << delayMs;
    EXPECT_EQ(handler.disconnects(), std::vector<int>{ConnectionBase::kCut}) << delayMs;
    EXPECT_LT(conn.socket(), 0) << delayMs;

    // Also to a peer that would answer.
    conn.setServer("127.0.0.1", peer.port());
    const auto again = Clock::now();
    EXPECT_EQ(conn.connect(40), ConnectionBase::kCut) << delayMs;
    EXPECT_LT(Clock::now() - again, kCutBound) << delayMs;
    EXPECT_EQ(handler.connects, 0) << delayMs;
  }
}

TEST_F(ConnectionTest, ConnectWhileConnectedKeepsTheConnection) {
  connectToPeer();
  EXPECT_EQ(connection.state(), ConnectionBase::kConnected);
  const int socket = connection.socket();
  EXPECT_EQ(connection.connect(5), 0);
  EXPECT_EQ(connection.socket(), socket);
  EXPECT_EQ(data.connects, 1);
}

TEST_F(ConnectionTest, ReceiveStepsDeliverBytesThenReportTheServerClose) {
  connectToPeer();
  EXPECT_EQ(connection.recv(0), 0);  // nothing yet: at once
  EXPECT_TRUE(data.data.empty());

  // recv(-1) waits until the bytes come.
  std::thread writer([&] { peer.write("hello"); });
  EXPECT_EQ(connection.recv(-1), 0);
  writer.join();
  EXPECT_EQ(data.data, "hello");

  peer.close(false);
  EXPECT_EQ(connection.recv(1000000), ConnectionBase::kStreamClosed);
  EXPECT_EQ(data.disconnects(), std::vector<int>{3});
  EXPECT_FALSE(logs.contains("recv() failed"));
  // The owner cleans up on disconnect; until then steps still see the socket.
  connection.cleanup();
  EXPECT_EQ(connection.recv(0), ConnectionBase::kNotConnected);
  EXPECT_FALSE(connection.send("x"));
}

// Reads close together watch a moment for the next frame before sleeping
// (QXBriefWatch); the steps still end as asked: at once
// for no time limit, at the limit when nothing comes, with data that comes
// after the watch.
TEST_F(ConnectionTest, ReadsAfterABurstStillEndAsAsked) {
  connectToPeer();
  std::string sent;
  for (int i = 0; i < 5; ++i) {
    sent += "f" + std::to_string(i);
    peer.write("f" + std::to_string(i));
    EXPECT_EQ(connection.recv(1000000), 0);
  }
  EXPECT_EQ(connection.recv(0), 0);
  EXPECT_EQ(connection.recv(20000), 0);  // nothing comes
  {
    std::lock_guard<std::mutex> lock(data.mu);
    EXPECT_EQ(data.data, sent);
  }
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    peer.write("late");
  });
  EXPECT_EQ(connection.recv(5000000), 0);
  late.join();
  std::lock_guard<std::mutex> lock(data.mu);
  EXPECT_EQ(data.data, sent + "late");
}

TEST_F(ConnectionTest, PeerResetIsAReadFailure) {
  connectToPeer();
  peer.close(true);
  EXPECT_EQ(connection.recv(1000000), ConnectionBase::kIoError);
  EXPECT_EQ(data.disconnects(), std::vector<int>{1});
  EXPECT_TRUE(logs.contains("recv(): recv() failed. errno: "));
  EXPECT_EQ(connection.state(), ConnectionBase::kIdle);
}

TEST_F(ConnectionTest, LargeSendIsWrittenCompletely) {
  connectToPeer();
  const std::string big(100000, 'b');
  size_t got = 0;
  std::thread reader([&] { got = peer.readAll(big.size()); });
  EXPECT_TRUE(connection.send(big));
  reader.join();
  EXPECT_EQ(got, big.size());
  EXPECT_FALSE(connection.send(""));
}

TEST_F(ConnectionTest, SendToAPeerThatStopsReadingTimesOut) {
  connectToPeer();
  connection.setSendTimeout(200);
  const std::string flood(8u << 20, 'f');  // far beyond the socket buffers
  EXPECT_FALSE(connection.send(flood));
  EXPECT_EQ(data.disconnects(), std::vector<int>{1});
  EXPECT_TRUE(logs.contains("send(): send() failed. errno: 11"));
  EXPECT_EQ(connection.state(), ConnectionBase::kIdle);
}

TEST_F(ConnectionTest, StopEndsTheReceiveLoop) {
  connectToPeer();
  std::atomic<int> result{-1};
  std::thread loop([&] { result = connection.receive(); });
  connection.stop();
  loop.join();
  EXPECT_EQ(result, ConnectionBase::kNotConnected);
  // stop() does not close the socket; cleanup() does.
  EXPECT_GE(connection.socket(), 0);
  connection.cleanup();
  EXPECT_LT(connection.socket(), 0);
}

}  // namespace
