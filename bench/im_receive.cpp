// bench-links: qx_session ov_sandbox
// Receiving a page of 1,000 text messages (ten senders) through the chat
// manager, logged in against the in-process sandbox: handleMessages (the
// conversion from the wire, filtering) and the store task on the callback
// thread (conversations, one transaction, counters), beside the floor: the
// same 1,000 rows, their JSON made beforehand, through one prepared INSERT
// each in one transaction into the same schema. Both stores grow page by
// page alike. Prints the ours/floor ratio (target: at most 2x).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BareMessageInsert.h"
#include "bench/RatioReporter.h"
#include "im/protocol/Message.h"
#include "im/protocol/generated/messagebody.pb.h"
#include "im/protocol/generated/msync.pb.h"
#include "im/runtime/QXPathUtil.h"
#include "im/runtime/QXUtils.h"
#include "im/session/QXChatConfigs.h"
#include "im/session/QXChatManager.h"
#include "im/session/QXConfigManager.h"
#include "im/session/QXSessionManager.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "im/storage/QXMessagePrivate.h"
#include "tools/sandbox/Sandbox.h"

namespace {

using namespace quillon;
namespace pb = quillon::pb;

constexpr int kPage = 1000;
constexpr int kSenders = 10;
constexpr const char* kAppKey = "org#app";
constexpr const char* kUser = "alice";
constexpr const char* kPassword = "pa55word";

// Index i cycles through bob0 to bob9, so a page of 1,000 holds 100 messages from each sender.
// wirePage and FloorRows both take sender, text and id from these helpers, which keeps the two
// benchmarks storing the same messages.
std::string sender(int i) { return "bob" + std::to_string(i % kSenders); }
std::string words(int i) { return "Homework for today: unit " + std::to_string(i); }

// Page `n`: its messages have ids n * kPage + 1 ... (n + 1) * kPage.
uint64_t idOf(int page, int i) { return static_cast<uint64_t>(page) * kPage + i + 1; }

// Each message is a chat body serialized into the payload of a Meta, which is then wrapped as a
// protocol::Message, so handleMessages still has the conversion from the wire to do inside the
// timed part.
std::vector<std::unique_ptr<protocol::Message>> wirePage(int page) {
  std::vector<std::unique_ptr<protocol::Message>> out;
  out.reserve(kPage);
  for (int i = 0; i < kPage; ++i) {
    pb::MessageBody body;
    body.set_type(pb::MessageBody_Type_CHAT);
    body.mutable_from()->set_name(sender(i));
    body.mutable_to()->set_name(kUser);
    auto* c = body.add_contents();
    c->set_type(pb::MessageBody_Content_Type_TEXT);
    c->set_text(words(i));
    pb::Meta meta;
    meta.set_id(idOf(page, i));
    meta.set_ns(pb::Meta_NameSpace_CHAT);
    // The time grows with the id: page 2, index 0 has id 2001 and time 1700000002001. FloorRows
    // uses the same sum.
    meta.set_timestamp(1700000000000ULL + idOf(page, i));
    meta.set_payload(body.SerializeAsString());
    out.push_back(std::make_unique<protocol::Message>(meta));
  }
  return out;
}

// The chat manager of a logged-in session over the sandbox.
struct Receiver {
  // A failed start, login or connection returns early or falls through with `ready` false; callers
  // must check it before using the other members. After a failed start they are still null.
  Receiver() : work(bench::makeTempDir()), box(sandbox::SandboxConfig{}) {
    std::string error;
    if (!box.start(&error)) {
      std::fprintf(stderr, "sandbox: %s\n", error.c_str());
      return;
    }
    box.imRest().model().addAppKey(kAppKey);
    box.imRest().model().addUser(kUser, kPassword);
    paths = std::make_shared<QXPathUtil>(work);
    database = std::make_shared<QXDatabase>(paths);
    database->open(kUser);
    configs = std::make_shared<QXChatConfigs>(work, work, kAppKey, 0);
    // The URL is read from the started sandbox and set before the configuration is handed on, so
    // that login goes to the sandbox.
    configs->privateConfigs->serverListUrl = box.imRest().serverListUrl();
    manager = std::make_shared<QXConfigManager>(database, paths);
    manager->init(configs);
    manager->setLoginUser(kUser, kPassword);
    session = std::make_shared<QXSessionManager>(manager);
    chat = std::make_unique<QXChatManager>(manager, session, database);
    // Registered before login, so the chat manager is already listening when the connection comes
    // up.
    session->addConnectionListener(chat.get());
    if (session->login(kUser, kPassword, false)->code != 0) return;
    // A login code of 0 does not yet mean connected, so the state is polled up to 1,000 times, 10
    // ms apart: about ten seconds at most.
    for (int i = 0; i < 1000 && session->connectState() != QXSessionManager::CONNECTED; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ready = session->connectState() == QXSessionManager::CONNECTED;
  }
  ~Receiver() {
    // `chat` is null here when the sandbox did not start; there is then no session to log out of.
    if (chat) {
      chat->onDestroy();
      session->logout();
      // The session was given a raw pointer, so it has to be taken back before chat.reset()
      // destroys the object.
      session->removeConnectionListener(chat.get());
    }
    chat.reset();
    session.reset();
    manager.reset();
    database.reset();
    box.stop();
    // Removed last, after the database under it is released and the sandbox stopped.
    removePath(work);
  }
  // handleMessages, then waits for the store task it posted.
  void receive(const std::vector<std::unique_ptr<protocol::Message>>& page) {
    chat->handleMessages(page);
    std::promise<void> done;
    // This marker is queued behind the store task, so the wait relies on the callback thread
    // running tasks in the order they were added. The lambda holds `done` by reference, so
    // receive() must not return before it runs.
    chat->callbackThread()->addTask([&] { done.set_value(); });
    done.get_future().wait();
  }

  std::string work;
  sandbox::Sandbox box;
  std::shared_ptr<QXPathUtil> paths;
  std::shared_ptr<QXDatabase> database;
  std::shared_ptr<QXChatConfigs> configs;
  std::shared_ptr<QXConfigManager> manager;
  std::shared_ptr<QXSessionManager> session;
  std::unique_ptr<QXChatManager> chat;
  bool ready = false;
};

// The rows of page `n` as received messages with their JSON.
struct FloorRows {
  // Fills `list` and `json` in step: json[i] belongs to list[i], and bareInsertMessages gets both.
  explicit FloorRows(int page) {
    for (int i = 0; i < kPage; ++i) {
      auto m = QXMessage::createReceiveMessage(sender(i), kUser,
                                               std::make_shared<QXTextMessageBody>(words(i)),
                                               QXMessage::CHAT, std::to_string(idOf(page, i)));
      m->setLocalTime(1700000000000LL + static_cast<int64_t>(idOf(page, i)));
      m->setTimestamp(m->localTime());
      // Has to come before the move below, which leaves `m` empty.
      json.push_back(QXMessagePrivate::bodiesToJson(*m, true));
      list.push_back(std::move(m));
    }
  }
  std::vector<std::shared_ptr<QXMessage>> list;
  std::vector<std::string> json;
};

void BM_ReceivePage(benchmark::State& state) {
  Receiver receiver;
  if (!receiver.ready) {
    state.SkipWithError("no session with the sandbox");
    return;
  }
  receiver.receive(wirePage(0));  // warm: conversations made, caches filled
  // Page 0 went into the warm-up. Forty iterations then take pages 1 to 40, ids 1001 to 41000, so
  // no id is received twice.
  int page = 1;
  for (auto _ : state) {
    state.PauseTiming();
    auto wire = wirePage(page++);
    state.ResumeTiming();
    receiver.receive(wire);
  }
  // `page` is one past the last page received. After 40 iterations this looks up id 41000, the
  // last message of page 40; the check runs outside the timed loop.
  if (!receiver.database->messageExists(std::to_string(idOf(page - 1, kPage - 1))))
    state.SkipWithError("the page was not stored");
  state.SetItemsProcessed(state.iterations() * kPage);
}

void BM_ReceiveFloor(benchmark::State& state) {
  bench::BareStore store;
  const FloorRows warm(0);
  // Page 0 goes in untimed here too, so both stores hold 1,000 rows when timing starts.
  bench::bareInsertMessages(store.db, warm.list, warm.json);
  int page = 1;
  for (auto _ : state) {
    state.PauseTiming();
    // Messages and JSON are built while the clock is stopped, leaving the inserts to be timed.
    FloorRows rows(page++);
    state.ResumeTiming();
    if (!bench::bareInsertMessages(store.db, rows.list, rows.json))
      state.SkipWithError("insert failed");
  }
  state.SetItemsProcessed(state.iterations() * kPage);
}

// The fixed count ends both stores at 41 pages, so neither side is measured on a larger table.
// Real time is needed because the storing happens on the callback thread, which the calling
// thread's processor time would leave out.
BENCHMARK(BM_ReceivePage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);
BENCHMARK(BM_ReceiveFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter(RatioReporter::Time::kReal);
  if (!runBenchmarks(argc, argv, reporter)) return 1;
  const char* what = "received pages stored, floor bare parse + SQLite";
  // These names carry the iteration count and the real-time suffix from the registrations above; a
  // change to either there must be repeated here, or the lookup no longer matches.
  if (const auto c = reporter.compare("BM_ReceivePage/iterations:40/real_time",
                                      "BM_ReceiveFloor/iterations:40/real_time"))
    printResult(what, *c, 2.0);
  else
    printNoResult(what);
  return 0;
}
