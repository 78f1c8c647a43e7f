// Two users exchange fifty messages each way through the sandbox's IM
// service while one fault strikes mid-run; afterwards every message has ended
// once (see IntegrityFixture.h). A run is fixed by its seed (message mix and
// where the fault strikes); OV_INTEGRITY_SEED replays another one.

#include <cstdlib>
#include <functional>
#include <string>

#include "tests/im/integrity/IntegrityFixture.h"

namespace quillon::testing {
namespace {

using sandbox::ImFault;
using sandbox::ImSyncServer;

constexpr int kMessages = 50;

class FaultTableTest;

struct FaultRow {
  const char* name;
  // Strikes after the first part of the messages went out (the second part
  // follows): sets the fault, or acts it out.
  std::function<void(FaultTableTest&)> strike;
  bool mayArriveWhenFailed = false;
};

void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name; }

class FaultTableTest : public IntegrityFixture,
                       public ::testing::WithParamInterface<FaultRow> {
 public:
  void SetUp() override {
    IntegrityFixture::SetUp();
    seed = 7;
    if (const char* forced = std::getenv("OV_INTEGRITY_SEED")) seed = std::stoul(forced);
    rng.seed(seed);
    std::cout << "[ seed     ] " << seed << " (replay with OV_INTEGRITY_SEED)" << std::endl;
  }

  Peer* alice = nullptr;
  Peer* bob = nullptr;       // the device that sends bob's messages now
  Peer* bobFirst = nullptr;  // bob's first device
};

TEST_P(FaultTableTest, EveryMessageEndsOnce) {
  const FaultRow& row = GetParam();
  alice = &addPeer("alice");
  bob = bobFirst = &addPeer("bob");
  logIn(*alice);
  logIn(*bob);
  const int first = 5 + static_cast<int>(rng() % 30);
  send(*alice, "bob", first);
  send(*bob, "alice", first);
  row.strike(*this);
  send(*alice, "bob", kMessages - first);
  send(*bob, "alice", kMessages - first);
  // Small clock steps: a timer due at one step (a delayed reconnect) runs
  // before the next step lets a longer wait (for that connection) run out.
  drive([&] { return settled(); }, std::string("run with ") + row.name,
        std::chrono::seconds(40));
  sync().clearFaults();
  // Late work (downloads, receipts) lands before the rows are read.
  drive([&] { return settled(); }, "settled");
  checkInvariants(row.mayArriveWhenFailed);
}

void fault(FaultTableTest& t, ImFault kind, int times, int command, const std::string& user = {}) {
  t.sync().setFault(kind, times, command, user);
}

const FaultRow kRows[] = {
    {"ClosedMidFrameWhileSending",
     [](FaultTableTest& t) { fault(t, ImFault::kCloseMidFrame, 1, ImSyncServer::kUploadAnswer); }},
    {"ResetDuringAnswer",
     [](FaultTableTest& t) { fault(t, ImFault::kReset, 1, ImSyncServer::kUploadAnswer); }},
    {"AnswerDroppedOnce",
     [](FaultTableTest& t) { fault(t, ImFault::kDropAnswer, 1, ImSyncServer::kUploadAnswer); }},
    {"AnswerDroppedTwice",
     [](FaultTableTest& t) { fault(t, ImFault::kDropAnswer, 2, ImSyncServer::kUploadAnswer); }},
    {"EveryAnswerDropped",
     [](FaultTableTest& t) {
       // Every answer to alice's next ten messages, each sent three times.
       fault(t, ImFault::kDropAnswer, 3 * 10, ImSyncServer::kUploadAnswer, "alice");
     },
     true},
    {"FrameDeliveredTwiceToReceiver",
     [](FaultTableTest& t) {
       fault(t, ImFault::kDuplicateFrame, 6, ImSyncServer::kCommandSync, "bob");
       fault(t, ImFault::kDuplicateFrame, 3, ImSyncServer::kCommandNotice, "bob");
     }},
    {"ServerSilentPastWatchdog",
     [](FaultTableTest& t) {
       const int accepted = t.sync().acceptedCount();
       t.sync().setSilent(true);
       t.send(*t.alice, "bob", 2);
       t.send(*t.bob, "alice", 2);
       // Silent until both clients gave up on their connections and tried again.
       t.drive([&] { return t.sync().acceptedCount() >= accepted + 2; }, "silent server",
               std::chrono::seconds(20));
       t.sync().setSilent(false);
     },
     // An upload the silent server read only after its sender gave up ends
     // failed and still arrives: the sender cannot know.
     true},
    {"ServerRestartedOnSamePort",
     [](FaultTableTest& t) {
       const int port = t.sync().port();
       const std::string host = t.sync().host();
       // Bob goes off the network, then the server goes down: messages to
       // him wait in his queue until he is back. (Off first: a loss he saw
       // from the server's side would have armed a reconnect already.)
       t.bob->client->onNetworkChanged(0);
       t.sync().stop();
       t.send(*t.alice, "bob", 2);
       t.drive([&] { return !t.alice->client->isConnected(); }, "server down");
       std::string error;
       ASSERT_TRUE(t.sync().start(host, port, &error)) << error;
       t.drive([&] { return t.sync().queueSize("bob") > 0; }, "messages queued for bob");
       t.bob->client->onNetworkChanged(1);
     },
     // An upload of bob's that the server stored just before it stopped has
     // lost its answer; offline, bob runs out of attempts and marks it failed,
     // though it arrives: he cannot know.
     true},
    {"ReceiverOnSecondDevice",
     [](FaultTableTest& t) {
       Peer& second = t.addPeer("bob");
       t.logIn(second);
       t.drive([&] { return !t.bobFirst->client->isLoggedIn(); }, "first device logged out");
       t.bob = &second;
     },
     // A send of the first device cut off by the logout never learns whether
     // the server stored it: it ends failed, and may still arrive.
     true},
    {"PageAnswerLostWhilePingsGoOn",
     [](FaultTableTest& t) {
       // Bob's next page never comes, while his connection stays up and his
       // pings are answered: after the repeat time he asks for his queue
       // again and gets what the lost page held.
       fault(t, ImFault::kDropAnswer, 1, ImSyncServer::kSyncPage, "bob");
       t.send(*t.alice, "bob", 3);
       int64_t lastPing = dispatch::Clock::wallMillis();
       t.drive(
           [&] {
             if (dispatch::Clock::wallMillis() - lastPing >= 2000) {
               lastPing = dispatch::Clock::wallMillis();
               t.bob->client->sendPing();
             }
             for (const auto& s : t.alice->sent) {
               const auto status = s.message->status();
               if (status == QXMessage::FAIL) continue;
               if (status != QXMessage::SUCCESS || t.heardBy("bob", s.tag) == 0) return false;
             }
             return true;
           },
           "lost page", std::chrono::seconds(30));
     }},
    {"NoticeOvertakesTheLastPage",
     [](FaultTableTest& t) {
       // The page that ends bob's next pull is held back while two more of
       // alice's messages land in his queue: their notices reach him before
       // it, and it was made before they landed. Once it comes he asks for
       // his queue again at once, instead of leaving them there until the
       // next notice or ping.
       t.drive([&] { return t.settled(); }, "the first messages through");
       fault(t, ImFault::kHold, 1, ImSyncServer::kLastPage, "bob");
       t.send(*t.alice, "bob", 1);
       // Small clock steps: the notices must come well within the time after
       // which bob would take the page as lost and ask again anyway.
       const std::chrono::milliseconds step(100);
       const std::chrono::seconds limit(25);
       t.drive([&] { return t.sync().heldCount() == 1; }, "bob's last page held", limit, step);
       const size_t from = t.alice->sent.size();
       t.send(*t.alice, "bob", 2);
       auto late = [&](const std::function<bool(const Peer::Sent&)>& holds) {
         for (size_t i = from; i < t.alice->sent.size(); ++i)
           if (!holds(t.alice->sent[i]))
             return false;
         return true;
       };
       t.drive(
           [&] {
             return late([](const auto& s) { return s.message->status() == QXMessage::SUCCESS; });
           },
           "alice's two messages stored", limit, step);
       // The server routes an upload (with its notices) before it takes
       // another call, so the page now follows the notices.
       ASSERT_EQ(t.sync().releaseHeld(), 1u);
       t.drive([&] { return late([&](const auto& s) { return t.heardBy("bob", s.tag) == 1; }); },
               "messages noticed while bob's last page was on its way", std::chrono::seconds(10),
               step);
     }},
    {"BurstWithOneServerTime",
     [](FaultTableTest& t) {
       // The server stamps a burst of alice's messages with one time while
       // the clock moves on between them (their local times differ): bob's
       // pages, by either time, cut through the burst and lose none.
       constexpr int kBurst = 24;
       const uint64_t stamp = static_cast<uint64_t>(dispatch::Clock::wallMillis()) + 5;
       for (int i = 0; i < kBurst; ++i) {
         sandbox::ImUploadAnswer answer;
         answer.timestamp = stamp;
         t.sync().scriptUploadAnswer(t.plannedId("alice", t.next["alice"] + i), answer);
       }
       for (int i = 0; i < kBurst; ++i) {
         t.send(*t.alice, "bob", 1);
         dispatch::Clock::advance(std::chrono::milliseconds(1));
       }
     }},
    {"NetworkOffAndOn",
     [](FaultTableTest& t) {
       for (Peer* p : {t.alice, t.bob}) p->client->onNetworkChanged(0);
       t.send(*t.alice, "bob", 2);
       dispatch::Clock::advance(std::chrono::seconds(3));
       for (Peer* p : {t.alice, t.bob}) p->client->onNetworkChanged(1);
     }},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultTableTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::testing
