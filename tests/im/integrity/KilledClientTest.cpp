// A client process killed at a random point (SIGKILL) while it sends 200
// messages and receives 200; a new process over the same work folder logs in
// again. Every row its database holds must read back intact, nothing stays
// "delivering", and each message it delivered is held once by its receiver.
//
// The child is this test binary run again (so it shares no threads or locks
// with the parent's sandbox): it reaches the sandbox by its ports and runs
// KilledClientChild.Run in the child role (tests/support/ChildProcess.h).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/im/integrity/IntegrityFixture.h"
#include "tests/support/ChildProcess.h"

namespace quillon::testing {
namespace {

constexpr int kKilledMessages = 200;
constexpr const char* kChildUser = "carol";
constexpr uint64_t kChildIds = 3000000;
constexpr int kReportFd = 3;  // the child reports each settled send here

// ---- the child ----

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == by) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

// The role: "<send|recover>|<work folder>|<server list url>|<seed>".
TEST(KilledClientChild, Run) {
  const char* childArgs = ovtest::childRole();
  if (childArgs == nullptr) GTEST_SKIP() << "run by KilledClientTest only";
  const auto fields = split(childArgs, '|');
  ASSERT_EQ(fields.size(), 4u);
  const bool sending = fields[0] == "send";
  auto configs = std::make_shared<QXChatConfigs>(fields[1] + "/res", fields[1], "org#app", 0);
  configs->privateConfigs->serverListUrl = fields[2];
  auto client = QXChatClient::create(configs);
  ASSERT_EQ(client->login(kChildUser, "pa55word")->code, 0);
  if (!sending) {
    // Recovering: stay logged in until the parent closes our input.
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    client->logout();
    client.reset();
    ::_exit(0);
  }
  std::mt19937 rng(static_cast<uint32_t>(std::stoul(fields[3])));
  std::vector<std::shared_ptr<QXMessage>> sent;
  for (int n = 0; n < kKilledMessages; ++n) {
    auto m = plannedMessage(rng, kChildUser, "alice", n, kChildIds + static_cast<uint64_t>(n),
                            fields[1]);
    client->getChatManager()->sendMessage(m);
    sent.push_back(m);
  }
  size_t reported = 0;
  for (;;) {
    while (reported < sent.size()) {
      const auto status = sent[reported]->status();
      if (status != QXMessage::SUCCESS && status != QXMessage::FAIL) break;
      const char done = 1;
      if (::write(kReportFd, &done, 1) != 1) ::_exit(3);
      ++reported;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// ---- the parent ----

class KilledClientTest : public IntegrityFixture, public ::testing::WithParamInterface<uint32_t> {
 public:
  void SetUp() override {
    IntegrityFixture::SetUp();
    rest().model().addUser(kChildUser, kPassword);
    seed = GetParam();
    if (const char* forced = std::getenv("OV_INTEGRITY_SEED")) seed = std::stoul(forced);
    rng.seed(seed);
    std::cout << "[ seed     ] " << seed << " (replay with OV_INTEGRITY_SEED)" << std::endl;
  }

  // Starts the child over `work`; its input is `control`'s read end, its
  // report channel `report`'s write end.
  std::unique_ptr<ovtest::ChildProcess> spawn(const std::string& mode, const std::string& work,
                                              int control, int report) {
    const std::string role =
        mode + "|" + work + "|" + rest().serverListUrl() + "|" + std::to_string(seed);
    return std::make_unique<ovtest::ChildProcess>("KilledClientChild.Run", role,
                                                  ovtest::ChildProcess::Options{
                                                      .input = control, .fds = {report}});
  }
};

TEST_P(KilledClientTest, DatabaseHoldsEveryMessageOnceAfterKill) {
  MemTempDir childWork;
  Peer& alice = addPeer("alice");
  logIn(alice);

  int control[2], report[2];
  ASSERT_EQ(::pipe2(control, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const auto child = spawn("send", childWork.path(), control[0], report[1]);
  ASSERT_TRUE(child->started());
  ::close(report[1]);
  // The child's sends and alice's go at the same time.
  send(alice, kChildUser, kKilledMessages);
  const int killAfter = static_cast<int>(rng() % 150);
  int settled = 0;
  char c;
  while (settled < killAfter) {
    // A bounded real wait: a child that stops reporting fails the test.
    const int got = ovtest::readByteWithin(report[0], &c, ovtest::kChildReportLimit);
    ASSERT_NE(got, 0) << "the child ended early (seed " << seed << ")";
    ASSERT_EQ(got, 1) << "the child reported " << settled << " sends, then nothing for "
                      << ovtest::kChildReportLimit.count() << " s (seed " << seed << ")";
    ++settled;
  }
  child->kill(SIGKILL);
  auto status = child->waitFor(ovtest::kChildReportLimit);
  ASSERT_TRUE(status && WIFSIGNALED(*status));
  ::close(report[0]);
  ::close(control[1]);
  ::close(control[0]);

  // A new process over the same folder logs in and receives what waits.
  ASSERT_EQ(::pipe2(control, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const auto second = spawn("recover", childWork.path(), control[0], report[1]);
  ::close(report[1]);
  ::close(control[0]);
  drive(
      [&] {
        if (!sync().isConnected(kChildUser) || sync().queueSize(kChildUser) != 0) return false;
        for (const auto& s : alice.sent) {
          const auto st = s.message->status();
          if (st != QXMessage::SUCCESS && st != QXMessage::FAIL) return false;
        }
        return true;
      },
      "recovering child");
  // Alice hears what the killed child delivered.
  const auto stored = rest().model().storedMessages();
  drive(
      [&] {
        for (const auto& m : stored)
          if (m.from == kChildUser && alice.announced.count(kChildUser + std::string("-") +
                                                            std::to_string(m.clientId - kChildIds)) == 0)
            return false;
        return true;
      },
      "alice hears the child's messages");
  // Pages on their way to the child land before it leaves.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::close(control[1]);
  status = second->waitFor(ovtest::kChildReportLimit);
  ASSERT_TRUE(status.has_value()) << "the recovering child did not end within "
                                  << ovtest::kChildReportLimit.count() << " s";
  ASSERT_TRUE(WIFEXITED(*status)) << "the recovering child did not end normally";
  ::close(report[0]);

  SCOPED_TRACE("seed " + std::to_string(seed));
  auto paths = std::make_shared<QXPathUtil>(childWork.path());
  FileRows raw(paths->databaseFile(kChildUser));
  EXPECT_EQ(raw.rows("PRAGMA integrity_check").at(0).at(0), "ok");
  QXDatabase db(paths);
  db.open(kChildUser);
  ASSERT_TRUE(db.isOpen());
  std::map<std::string, std::string> childHeld;  // tag -> content of the child's rows
  std::map<std::string, std::pair<std::string, int>> childSent;  // tag -> id, status
  for (const auto& r : raw.rows("SELECT msgid, status, msgdirection FROM message")) {
    auto m = db.loadMessage(r[0]);
    ASSERT_TRUE(m != nullptr) << "row " << r[0] << " does not load";
    const std::string tag = tagOf(*m);
    EXPECT_FALSE(tag.empty()) << "row " << r[0];
    const int status = std::stoi(r[1]);
    if (r[2] == "0") {
      EXPECT_TRUE(status == QXMessage::SUCCESS || status == QXMessage::FAIL)
          << tag << " ended in status " << status;
      EXPECT_EQ(childSent.count(tag), 0u) << tag << " stored twice";
      childSent[tag] = {r[0], std::stoi(r[1])};
    } else {
      EXPECT_EQ(childHeld.count(tag), 0u) << tag << " held twice";
      childHeld[tag] = contentOf(*m);
    }
  }
  std::cout << "[ killed   ] after " << killAfter << " settled sends: the child holds "
            << childSent.size() << " sent and " << childHeld.size() << " received rows"
            << std::endl;
  // What the child sent: delivered ones carry the server's id and reach
  // alice once; the server stores nothing the child holds no row for.
  for (const auto& m : stored) {
    if (m.from != kChildUser) continue;
    const std::string tag = kChildUser + std::string("-") + std::to_string(m.clientId - kChildIds);
    ASSERT_EQ(childSent.count(tag), 1u) << tag << " on the server, not in the child's rows";
    if (childSent[tag].second == QXMessage::SUCCESS) {
      EXPECT_EQ(childSent[tag].first, std::to_string(m.serverId)) << tag;
    }
    EXPECT_EQ(alice.announced.count(tag), 1) << tag;
  }
  for (const auto& [tag, sent] : childSent) {
    if (sent.second != QXMessage::SUCCESS) continue;
    bool onServer = false;
    for (const auto& m : stored)
      onServer = onServer || (m.from == kChildUser && std::to_string(m.serverId) == sent.first);
    EXPECT_TRUE(onServer) << tag << " delivered, unknown to the server";
  }
  // What alice sent: each delivered message is held by the child once and
  // intact, whether the killed process stored it or the server sent it again
  // to the new one (a page is acknowledged only by the request for the next,
  // which goes out once the page is stored).
  for (const auto& s : alice.sent) {
    if (s.message->status() != QXMessage::SUCCESS) continue;
    ASSERT_EQ(childHeld.count(s.tag), 1u) << s.tag << " delivered to the child, lost";
    EXPECT_EQ(childHeld[s.tag], contentOf(*s.message)) << s.tag;
  }
  for (const auto& [tag, content] : childHeld)
    EXPECT_EQ(tag.rfind("alice-", 0), 0u) << tag << " held by the child, sent by nobody";
  checkConversations(alice);
}

INSTANTIATE_TEST_SUITE_P(Seeds, KilledClientTest, ::testing::Values(11u, 23u, 37u));

}  // namespace
}  // namespace quillon::testing
