// bench-links: qx_chatclient ov_sandbox
// Messages per second from one core client to another through the
// in-process sandbox on loopback: 1,000 single-chat messages (texts of three
// lengths, a third of them with five extension values) sent by one client,
// one at a time as plain messages go, until the other client has stored them
// all. Beside it the floor asks bare libraries the same question: the sender
// stores each message's row before handing it to its sending thread (as the
// client interface stores a message before it returns) and the server's id,
// status and time once answered; the same number of frames of the same sizes
// go over bare loopback sockets from that sending thread to a relay thread,
// each after the relay's short answer to the one before; the relay keeps the
// receiver's queue and hands it over by the same pull exchange the wire
// protocol asks of ours: a notice when the queue gets news while the
// receiver is not already pulling it, the receiver's request with key 0, a
// page of what is waiting (at most ten, the sandbox server's page), the next
// request with the page's next key acknowledging it, and an empty last page;
// the receiver thread writes each page's rows to the same schema through a
// prepared INSERT, one transaction a page, before it asks for the next.
// Both clients' folders and the floor's stores live in a memory folder, so
// commits cost no disk flush for either. Prints the ours/floor ratio of real
// time (target: at most 3x).
//
// The floor was first a bare relay that pushed every frame on to the
// receiver as it came: no notice, no request, no page, no acknowledgement.
// The receiving side's pull exchange is what the wire protocol requires of
// any client, not a choice of ours, so that floor did not do the same work
// (it ran in 20-22 ms beside ours' 80 ms on the idle machine, 3.7x). The
// second floor did the pull exchange, but its sender kept nothing, while a
// client keeps every message it sends: stored when it is handed over (so a
// send cut off by a crash shows as failed) and renamed to the server's id
// with its status and time once answered. That is a commit per message on
// the sender, more than the network costs here, so the second floor did not
// do the same work either (22 ms beside ours' 55-67 ms, 3.0x). Both earlier
// pairs are still printed as information.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "bench/BareMessageInsert.h"
#include "bench/RatioReporter.h"
#include "bench/RepeatedRuns.h"
#include "im/chatclient/QXChatClient.h"
#include "im/protocol/generated/messagebody.pb.h"
#include "im/protocol/generated/msync.pb.h"
#include "im/runtime/QXUtils.h"
#include "im/session/QXChatConfigs.h"
#include "im/session/QXChatManagerInterface.h"
#include "im/session/QXChatManagerListener.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "im/storage/QXMessagePrivate.h"
#include "tools/sandbox/ImSyncServer.h"
#include "tools/sandbox/Sandbox.h"

namespace {

using namespace quillon;
namespace pb = quillon::pb;

constexpr int kMessages = 1000;
constexpr int kWarmUp = 50;
constexpr const char* kAppKey = "org#app";
constexpr const char* kSender = "rtsender";
constexpr const char* kReceiver = "rtreceiver";
constexpr const char* kPassword = "pa55word";
constexpr auto kWaitLimit = std::chrono::seconds(60);

// ---- the messages ----

// Ends the run with `error`, told at once on the error stream as well: the
// console's report comes only after every run, and a run's error is what
// explains a round that did not finish.
void skip(benchmark::State& state, const std::string& error) {
  std::fprintf(stderr, "a run ended: %s\n", error.c_str());
  state.SkipWithError(error.c_str());
}

std::string textOf(int i) {
  switch (i % 3) {
    case 0:
      return "ok " + std::to_string(i);
    case 1:
      return "Homework for today, unit " + std::to_string(i) +
             ": read pages 12 to 15 aloud twice, copy the new words into the exercise book, "
             "and ask a parent to sign the dictation sheet before Thursday morning's lesson.";
    default:
      return "Class photo " + std::to_string(i) + " is on the board";
  }
}

// Message i's extension values (every third message has them).
template <class Set>
void setAttributes(int i, Set&& set) {
  if (i % 3 != 2) return;
  set("urgent", i % 2 == 0);
  set("lesson", static_cast<int32_t>(i % 40));
  set("sentAt", static_cast<int64_t>(1700000000000LL + i));
  set("score", 97.5);
  set("teacher", std::string("Ms. Lin"));
}

// Message ids of round `round`, distinct across the run.
std::string idOf(int round, int i) {
  return std::to_string(17000000000000000LL + static_cast<int64_t>(round) * kMessages + i);
}

std::vector<std::shared_ptr<QXMessage>> sendList(int round, int count) {
  std::vector<std::shared_ptr<QXMessage>> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) {
    auto m = QXMessage::createSendMessage(kSender, kReceiver,
                                          std::make_shared<QXTextMessageBody>(textOf(i)),
                                          QXMessage::CHAT);
    m->setMsgId(idOf(round, i));
    setAttributes(i, [&](const char* key, auto value) { m->setAttribute(key, value); });
    out.push_back(std::move(m));
  }
  return out;
}

// ---- ours: two core clients over the sandbox ----

// Counts the messages the receiving client reports, which it does once
// they are stored.
class StoredCounter : public QXChatManagerListener {
 public:
  void onReceiveMessages(const MessageList& messages) override {
    {
      std::lock_guard<std::mutex> lk(mu_);
      count_ += static_cast<int64_t>(messages.size());
    }
    cv_.notify_all();
  }
  bool waitFor(int64_t count) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, kWaitLimit, [&] { return count_ >= count; });
  }
  int64_t count() {
    std::lock_guard<std::mutex> lk(mu_);
    return count_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t count_ = 0;
};

// A memory folder for both clients, removed last: the core log, shared by
// the process, may write into the folder of a client already gone while the
// other one and the sandbox shut down.
struct ClientsFolder {
  ClientsFolder() : path(bench::makeMemoryTempDir()) {}
  ~ClientsFolder() { removePath(path); }
  std::string path;
};

struct Client {
  Client(sandbox::Sandbox& box, const ClientsFolder& folder, const char* user)
      : work(folder.path + "/" + user) {
    makeDirectory(work);
    configs = std::make_shared<QXChatConfigs>(work, work, kAppKey, 0);
    configs->privateConfigs->serverListUrl = box.imRest().serverListUrl();
    client = QXChatClient::create(configs);
    if (client->login(user, kPassword)->code != 0) return;
    for (int i = 0; i < 1000 && !client->isConnected(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ready = client->isConnected();
  }
  ~Client() {
    client->logout();
    client.reset();
    removePath(work);
  }
  QXChatManagerInterface& chat() { return *client->getChatManager(); }

  std::string work;
  std::shared_ptr<QXChatConfigs> configs;
  std::unique_ptr<QXChatClient> client;
  bool ready = false;
};

// The sizes of the sender's chat uploads the sync server read.
struct UploadSizes {
  int64_t frames = 0;
  int64_t bytes = 0;
};

UploadSizes chatUploads(const sandbox::ImSyncServer& sync, int64_t* receiverRequests) {
  UploadSizes out;
  for (const auto& f : sync.received(sandbox::ImSyncServer::kCommandSync)) {
    pb::CommSyncUL ul;
    if (f.user == kReceiver && ul.ParseFromString(f.payload) && !ul.has_meta())
      ++*receiverRequests;
    if (f.user != kSender || !ul.ParseFromString(f.payload) || !ul.has_meta() ||
        ul.meta().ns() != pb::Meta_NameSpace_CHAT)
      continue;
    ++out.frames;
    out.bytes += static_cast<int64_t>(f.payload.size());
  }
  return out;
}

void BM_Roundtrip(benchmark::State& state) {
  const ClientsFolder folder;
  sandbox::Sandbox box(sandbox::SandboxConfig{});
  std::string error;
  if (!box.start(&error)) {
    skip(state, "sandbox: " + error);
    return;
  }
  box.imModel().addAppKey(kAppKey);
  box.imModel().addUser(kSender, kPassword);
  box.imModel().addUser(kReceiver, kPassword);
  // Every frame of the run stays in view for the count of uploads after it:
  // about 1.2 frames a message, and a fast machine runs more rounds than the
  // server's usual window holds (at 18 rounds the count failed).
  box.imSync().setFrameWindow(200000);
  {
    Client sender(box, folder, kSender);
    Client receiver(box, folder, kReceiver);
    if (!sender.ready || !receiver.ready) {
      skip(state, "no session with the sandbox");
      return;
    }
    StoredCounter stored;
    receiver.chat().addListener(&stored);
    // Warm: the conversations made, caches filled.
    for (const auto& m : sendList(0, kWarmUp)) sender.chat().sendMessage(m);
    bool ok = stored.waitFor(kWarmUp);
    int round = 1;
    std::vector<std::shared_ptr<QXMessage>> last;
    for (auto _ : state) {
      if (!ok) {
        skip(state, "the receiver did not store every message in time");
        break;
      }
      state.PauseTiming();
      auto list = sendList(round++, kMessages);
      const int64_t target = stored.count() + kMessages;
      state.ResumeTiming();
      for (const auto& m : list) sender.chat().sendMessage(m);
      ok = stored.waitFor(target);
      last = std::move(list);
    }
    // The last round's messages end delivered on the sender.
    for (int i = 0; ok && i < 6000; ++i) {
      if (last.empty() || last.back()->status() == QXMessage::SUCCESS) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    receiver.chat().removeListener(&stored);
    if (!ok) {
      skip(state, "the receiver did not store every message in time");
      return;
    }
    for (const auto& m : last)
      if (m->status() != QXMessage::SUCCESS) {
        skip(state, "a message was not delivered");
        return;
      }
  }
  int64_t requests = 0;
  const UploadSizes uploads = chatUploads(box.imSync(), &requests);
  // The receiver's sync requests (notices answered and pages acknowledged).
  state.counters["requests_per_msg"] =
      static_cast<double>(requests) / static_cast<double>(uploads.frames);
  if (uploads.frames != kWarmUp + static_cast<int64_t>(state.iterations()) * kMessages)
    skip(state, "the server did not read each message exactly once");
  if (uploads.frames > 0)
    state.counters["upload_bytes"] = static_cast<double>(uploads.bytes) / uploads.frames;
  state.SetItemsProcessed(state.iterations() * kMessages);
}

// ---- the floor: bare sockets, threads and SQLite ----

// The upload the sender's client makes of message i, built by hand: the
// body, its meta and the sync frame, with the frame's length before it.
std::string uploadFrame(int round, int i, std::string* upload) {
  pb::MessageBody body;
  body.set_type(pb::MessageBody_Type_CHAT);
  body.mutable_from()->set_name(kSender);
  body.mutable_to()->set_name(kReceiver);
  auto* c = body.add_contents();
  c->set_type(pb::MessageBody_Content_Type_TEXT);
  c->set_text(textOf(i));
  auto add = [&body](const char* key, pb::KeyValue_ValueType type) {
    auto* kv = body.add_exts();
    kv->set_key(key);
    kv->set_type(type);
    return kv;
  };
  setAttributes(i, [&](const char* key, auto value) {
    using V = decltype(value);
    if constexpr (std::is_same_v<V, bool>)
      add(key, pb::KeyValue_ValueType_BOOL)->set_varint_value(value);
    else if constexpr (std::is_same_v<V, int32_t>)
      add(key, pb::KeyValue_ValueType_INT)->set_varint_value(value);
    else if constexpr (std::is_same_v<V, int64_t>)
      add(key, pb::KeyValue_ValueType_INT64)->set_varint_value(value);
    else if constexpr (std::is_same_v<V, double>)
      add(key, pb::KeyValue_ValueType_DOUBLE)->set_double_value(value);
    else
      add(key, pb::KeyValue_ValueType_STRING)->set_string_value(value);
  });
  pb::CommSyncUL ul;
  auto* meta = ul.mutable_meta();
  meta->set_id(std::stoull(idOf(round, i)));
  meta->set_ns(pb::Meta_NameSpace_CHAT);
  meta->mutable_to()->set_name(kReceiver);
  meta->set_payload(body.SerializeAsString());
  *upload = ul.SerializeAsString();
  pb::MSync frame;
  frame.set_version(pb::MSync_Version_MSYNC_V1);
  frame.set_command(pb::MSync_Command_SYNC);
  frame.set_payload(*upload);
  const std::string bytes = frame.SerializeAsString();
  const auto n = static_cast<uint32_t>(bytes.size());
  std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                  static_cast<char>(n >> 8), static_cast<char>(n)};
  return out + bytes;
}

// A frame of `command` around `payload`, with its length before it.
std::string frameOf(pb::MSync_Command command, const std::string& payload) {
  pb::MSync frame;
  frame.set_version(pb::MSync_Version_MSYNC_V1);
  frame.set_command(command);
  frame.set_payload(payload);
  const std::string bytes = frame.SerializeAsString();
  const auto n = static_cast<uint32_t>(bytes.size());
  std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                  static_cast<char>(n >> 8), static_cast<char>(n)};
  return out + bytes;
}

// The relay's answer to an upload: its id, a server id and the time.
std::string answerFrame() {
  pb::CommSyncDL answer;
  answer.set_meta_id(17000000000000000ULL);
  answer.set_server_id(1234567);
  answer.set_timestamp(1700000000000ULL);
  pb::MSync frame;
  frame.set_version(pb::MSync_Version_MSYNC_V1);
  frame.set_command(pb::MSync_Command_SYNC);
  frame.set_payload(answer.SerializeAsString());
  const std::string bytes = frame.SerializeAsString();
  const auto n = static_cast<uint32_t>(bytes.size());
  std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                  static_cast<char>(n >> 8), static_cast<char>(n)};
  return out + bytes;
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Complete length-prefixed frames at the start of `buffer` from `offset`:
// calls `frame(begin, size)` for each and moves `offset` past them.
template <class Frame>
int takeFrames(const std::string& buffer, size_t& offset, Frame&& frame) {
  int count = 0;
  while (buffer.size() - offset >= 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(buffer.data() + offset);
    const size_t length = (size_t{b[0]} << 24) | (size_t{b[1]} << 16) | (size_t{b[2]} << 8) | b[3];
    if (buffer.size() - offset - 4 < length) break;
    frame(buffer.data() + offset, length + 4);
    offset += length + 4;
    ++count;
  }
  return count;
}

// Both ends of one loopback TCP connection, without delay on small writes.
bool connectedPair(int& client, int& server) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bool ok = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ok = ok && ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  server = ok ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  ::close(listener);
  const int one = 1;
  for (int fd : {client, server}) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return server >= 0;
}

// One round's frames and the rows the receiver stores for them.
struct FloorRound {
  explicit FloorRound(int round) {
    int64_t bytes = 0;
    for (int i = 0; i < kMessages; ++i) {
      std::string upload;
      frames.push_back(uploadFrame(round, i, &upload));
      bytes += static_cast<int64_t>(upload.size());
      auto m = QXMessage::createReceiveMessage(kSender, kReceiver,
                                               std::make_shared<QXTextMessageBody>(textOf(i)),
                                               QXMessage::CHAT, idOf(round, i));
      setAttributes(i, [&](const char* key, auto value) { m->setAttribute(key, value); });
      m->setStatus(QXMessage::SUCCESS);
      json.push_back(QXMessagePrivate::bodiesToJson(*m, true));
      rows.push_back(std::move(m));
    }
    sentRows = sendList(round, kMessages);
    for (int i = 0; i < kMessages; ++i) {
      sentJson.push_back(QXMessagePrivate::bodiesToJson(*sentRows[i], true));
      serverIds.push_back(std::to_string(900000000000000000LL + round * kMessages + i));
    }
    uploadBytes = static_cast<double>(bytes) / kMessages;
  }
  std::vector<std::string> frames;
  // The receiver's rows.
  std::vector<std::shared_ptr<QXMessage>> rows;
  std::vector<std::string> json;
  // The sender's rows as it stores them before sending, and the ids the
  // server's answers give them.
  std::vector<std::shared_ptr<QXMessage>> sentRows;
  std::vector<std::string> sentJson;
  std::vector<std::string> serverIds;
  double uploadBytes = 0;
};

// Sends one frame and reads until the relay's answer to it is whole;
// `answer` is the caller's buffer, kept between frames.
bool sendAndAwaitAnswer(int fd, const std::string& frame, std::string& answer) {
  if (!writeAll(fd, frame.data(), frame.size())) return false;
  answer.clear();
  char chunk[256];
  size_t offset = 0;
  while (takeFrames(answer, offset, [](const char*, size_t) {}) == 0) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    answer.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

// The sender's side of the floors that keep nothing: the round's frames one
// at a time, each after the relay's answer to the one before.
bool sendFrames(int fd, const FloorRound& round) {
  std::string answer;
  for (const auto& frame : round.frames)
    if (!sendAndAwaitAnswer(fd, frame, answer)) return false;
  return true;
}

// The sender's own store in the present floor, as every client keeps what
// it sends: the benchmark's thread writes each message's row (a prepared
// INSERT, its own commit, as the client interface stores a message before
// it returns) and hands the message to the sending thread, which sends each
// after the relay's answer to the one before; the answered messages' rows
// take the server's id, status and time (a prepared UPDATE, one transaction
// for every ten answers), written by the benchmark's thread between its
// inserts: the store has one writer, so nothing waits for a lock.
class KeptSends {
 public:
  explicit KeptSends(int fd) : fd_(fd), store_(bench::makeMemoryTempDir()) {
    sqlite3_prepare_v2(store_.db, bench::kBareInsertSql, -1, &insert_, nullptr);
    sqlite3_prepare_v2(store_.db,
                       "UPDATE message SET msgid = ?, status = ?, servertime = ? WHERE msgid = ?;",
                       -1, &update_, nullptr);
    thread_ = std::thread([this] { sendLoop(); });
  }
  ~KeptSends() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    sqlite3_finalize(insert_);
    sqlite3_finalize(update_);
  }

  // The round's messages stored, sent and answered, and their outcomes stored.
  bool run(const FloorRound& round) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      round_ = &round;
      handed_ = sent_ = 0;
      answered_.clear();
    }
    bool ok = true;
    std::vector<int> outcomes;
    for (int i = 0; i < kMessages && ok; ++i) {
      ok = insertRow(round, i);
      {
        std::lock_guard<std::mutex> lk(mu_);
        handed_ = i + 1;
        if (answered_.size() >= kOutcomesPerCommit) outcomes.swap(answered_);
        ok = ok && !failed_;
      }
      cv_.notify_all();
      if (!outcomes.empty()) {
        ok = storeOutcomes(round, outcomes) && ok;
        outcomes.clear();
      }
    }
    {
      std::unique_lock<std::mutex> lk(mu_);
      ok = cv_.wait_for(lk, kWaitLimit, [&] { return sent_ == kMessages || failed_; }) &&
           !failed_ && ok;
      outcomes.swap(answered_);
      round_ = nullptr;
    }
    return storeOutcomes(round, outcomes) && ok;
  }

 private:
  static constexpr size_t kOutcomesPerCommit = 10;

  // The row as the client stores a message it is about to send (new, read).
  bool insertRow(const FloorRound& round, int i) {
    return bench::bareInsertRow(insert_, *round.sentRows[i], round.sentJson[i]);
  }

  bool storeOutcomes(const FloorRound& round, const std::vector<int>& outcomes) {
    if (outcomes.empty()) return true;
    bool ok = sqlite3_exec(store_.db, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (int i : outcomes) {
      const std::string id = round.sentRows[i]->msgId();
      sqlite3_bind_text(update_, 1, round.serverIds[i].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(update_, 2, QXMessage::SUCCESS);
      sqlite3_bind_int64(update_, 3, 1700000000000LL + i);
      sqlite3_bind_text(update_, 4, id.c_str(), -1, SQLITE_TRANSIENT);
      ok = sqlite3_step(update_) == SQLITE_DONE && ok;
      sqlite3_reset(update_);
    }
    return sqlite3_exec(store_.db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
  }

  // The sending thread: each handed message's frame, after the answer to
  // the one before.
  void sendLoop() {
    std::string answer;
    for (;;) {
      const std::string* frame = nullptr;
      {
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait(lk, [&] { return stopping_ || (round_ && sent_ < handed_); });
        if (stopping_) return;
        frame = &round_->frames[static_cast<size_t>(sent_)];
      }
      const bool ok = sendAndAwaitAnswer(fd_, *frame, answer);
      {
        std::lock_guard<std::mutex> lk(mu_);
        failed_ = failed_ || !ok;
        answered_.push_back(sent_++);
        if (sent_ < kMessages && ok) continue;
      }
      cv_.notify_all();
      if (!ok) return;
    }
  }

  int fd_;
  bench::BareStore store_;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  const FloorRound* round_ = nullptr;
  int handed_ = 0;  // messages stored and handed to the sending thread
  int sent_ = 0;    // messages sent and answered
  std::vector<int> answered_;  // answered, their outcomes not yet stored
  bool failed_ = false;
  bool stopping_ = false;
};

// What both floors share: the sender's connection to the relay, the relay's
// to the receiver, the relay and receiver threads kept across rounds (the
// benchmark's thread is the sender), and the round's count of stored rows.
class FloorThreads {
 public:
  bool ok() const { return ok_; }

  // Sends the round's frames one at a time, each after the answer to the
  // one before, and waits until the receiver stored them all.
  bool run(const FloorRound& round) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      round_ = &round;
      stored_ = 0;
    }
    if (!(kept_ ? kept_->run(round) : sendFrames(senderFd_, round))) return false;
    std::unique_lock<std::mutex> lk(mu_);
    const bool done =
        cv_.wait_for(lk, kWaitLimit, [&] { return stored_ == kMessages || failed_; });
    round_ = nullptr;
    return done && !failed_;
  }

 protected:
  FloorThreads() {
    ok_ = connectedPair(senderFd_, relayInFd_) && connectedPair(relayOutFd_, receiverFd_);
  }
  ~FloorThreads() { stop({}); }

  // Starts the derived floor's relay() and receive() on their threads.
  template <class Floor>
  void start(Floor* floor) {
    if (!ok_) return;
    relay_ = std::thread([floor] { floor->relay(); });
    receiver_ = std::thread([floor] { floor->receive(); });
  }
  // Shuts down the given ends so both threads leave their reads, joins them
  // and closes every connection (the derived floor calls it first).
  void stop(std::initializer_list<int> ends) {
    kept_.reset();
    for (int fd : ends)
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    if (relay_.joinable()) relay_.join();
    if (receiver_.joinable()) receiver_.join();
    for (int* fd : {&senderFd_, &relayInFd_, &relayOutFd_, &receiverFd_})
      if (*fd >= 0) ::close(std::exchange(*fd, -1));
  }

  // Stores the next `arrived` rows of the running round in `store` (`next`
  // is the receiver's row of the round's next frame, restarted with each
  // round), counts them (a failure too) and wakes run().
  void storeArrived(bench::BareStore& store, size_t& next, int arrived) {
    const FloorRound* round = nullptr;
    {
      std::lock_guard<std::mutex> lk(mu_);
      round = round_;
      if (stored_ == 0) next = 0;
    }
    const bool ok = round && bench::bareInsertMessages(store.db, round->rows, round->json, next,
                                                       static_cast<size_t>(arrived));
    next += static_cast<size_t>(arrived);
    {
      std::lock_guard<std::mutex> lk(mu_);
      stored_ += arrived;
      failed_ = failed_ || !ok;
    }
    cv_.notify_all();
  }

  bool ok_ = false;
  int senderFd_ = -1, relayInFd_ = -1, relayOutFd_ = -1, receiverFd_ = -1;
  // The sender's own store and sending thread, when the floor keeps what it sends.
  std::unique_ptr<KeptSends> kept_;
  std::thread relay_, receiver_;
  std::mutex mu_;
  std::condition_variable cv_;
  const FloorRound* round_ = nullptr;
  int stored_ = 0;
  bool failed_ = false;
};

// The first floor: the relay thread and the receiver thread, kept across
// rounds; the benchmark's thread is the sender. The relay pushes every
// frame on to the receiver as it comes (no pull exchange).
class RelayFloor : public FloorThreads {
 public:
  RelayFloor() { start(this); }
  ~RelayFloor() { stop({senderFd_, relayOutFd_}); }

 private:
  friend class FloorThreads;

  void relay() {
    const std::string answer = answerFrame();
    std::string buffer;
    std::vector<char> chunk(65536);
    for (;;) {
      const ssize_t n = ::recv(relayInFd_, chunk.data(), chunk.size(), 0);
      if (n <= 0) break;
      buffer.append(chunk.data(), static_cast<size_t>(n));
      size_t offset = 0;
      takeFrames(buffer, offset, [&](const char* frame, size_t size) {
        writeAll(relayInFd_, answer.data(), answer.size());
        writeAll(relayOutFd_, frame, size);
      });
      buffer.erase(0, offset);
    }
    ::shutdown(relayOutFd_, SHUT_WR);
  }

  void receive() {
    bench::BareStore store(bench::makeMemoryTempDir());
    std::string buffer;
    std::vector<char> chunk(65536);
    size_t next = 0;  // the row of the round's next frame
    for (;;) {
      const ssize_t n = ::recv(receiverFd_, chunk.data(), chunk.size(), 0);
      if (n <= 0) break;
      buffer.append(chunk.data(), static_cast<size_t>(n));
      size_t offset = 0;
      const int arrived = takeFrames(buffer, offset, [](const char*, size_t) {});
      buffer.erase(0, offset);
      if (arrived > 0) storeArrived(store, next, arrived);
    }
  }
};

// Metas a page holds: the sandbox server's page size.
constexpr int kPageSize = 10;

// The pull floor: the sender and the relay as in the first floor, but the
// relay keeps the receiver's queue and the receiver pulls it. The relay
// thread watches both connections; the receiver thread stores each page
// before it asks for the next. The sender keeps what it sends (KeptSends)
// in the floor compared, not in the second floor printed for information.
class PullFloor : public FloorThreads {
 public:
  explicit PullFloor(bool keepSent = true) {
    if (ok_ && keepSent) kept_ = std::make_unique<KeptSends>(senderFd_);
    start(this);
  }
  ~PullFloor() { stop({senderFd_, receiverFd_}); }
  // The receiver's requests so far.
  int64_t requests() const { return requests_.load(); }

 private:
  friend class FloorThreads;

  struct Entry {
    uint64_t key;
    pb::Meta meta;
    bool paged = false;  // on its way to the receiver, until acknowledged
  };

  void relay() {
    const std::string answer = answerFrame();
    pb::CommNotice noticeBody;
    noticeBody.mutable_queue()->set_name(kReceiver);
    const std::string notice = frameOf(pb::MSync_Command_NOTICE, noticeBody.SerializeAsString());
    std::deque<Entry> queue;
    uint64_t nextKey = 1;
    // From the notice until the empty last page the receiver is pulling the
    // queue: what arrives meanwhile goes out in its coming pages.
    bool pulling = false;
    std::string in, out;
    std::vector<char> chunk(65536);
    pollfd fds[2] = {{relayInFd_, POLLIN, 0}, {relayOutFd_, POLLIN, 0}};
    pb::MSync frame;
    pb::CommSyncUL request;
    bool open = true;
    while (open) {
      if (::poll(fds, 2, -1) < 0) break;
      if (fds[0].revents != 0) {
        const ssize_t n = ::recv(relayInFd_, chunk.data(), chunk.size(), 0);
        if (n <= 0) break;
        in.append(chunk.data(), static_cast<size_t>(n));
        size_t offset = 0;
        takeFrames(in, offset, [&](const char* data, size_t size) {
          writeAll(relayInFd_, answer.data(), answer.size());
          if (!frame.ParseFromArray(data + 4, static_cast<int>(size - 4)) ||
              !request.ParseFromString(frame.payload()) || !request.has_meta())
            return;
          queue.push_back(Entry{nextKey++, std::move(*request.mutable_meta())});
        });
        in.erase(0, offset);
        if (!pulling && !queue.empty()) {
          pulling = true;
          open = writeAll(relayOutFd_, notice.data(), notice.size());
        }
      }
      if (fds[1].revents != 0) {
        const ssize_t n = ::recv(relayOutFd_, chunk.data(), chunk.size(), 0);
        if (n <= 0) break;
        out.append(chunk.data(), static_cast<size_t>(n));
        size_t offset = 0;
        takeFrames(out, offset, [&](const char* data, size_t size) {
          if (!frame.ParseFromArray(data + 4, static_cast<int>(size - 4)) ||
              !request.ParseFromString(frame.payload()))
            return;
          // Key 0 begins the queue again; another key acknowledges what
          // was paged before it.
          requests_.fetch_add(1, std::memory_order_relaxed);
          const uint64_t from = request.key();
          if (from == 0) {
            for (auto& e : queue) e.paged = false;
          } else {
            while (!queue.empty() && queue.front().paged && queue.front().key < from)
              queue.pop_front();
          }
          pb::CommSyncDL page;
          *page.mutable_queue() = request.queue();
          page.set_timestamp(1700000000000ULL);
          uint64_t next = 0;
          for (auto& e : queue) {
            if (e.paged) continue;
            if (page.metas_size() == kPageSize) {
              next = e.key;
              break;
            }
            *page.add_metas() = e.meta;
            e.paged = true;
            next = e.key + 1;
          }
          if (next != 0) {
            page.set_next_key(next);
          } else {
            page.set_is_last(true);
            pulling = false;
          }
          const std::string bytes = frameOf(pb::MSync_Command_SYNC, page.SerializeAsString());
          open = writeAll(relayOutFd_, bytes.data(), bytes.size()) && open;
        });
        out.erase(0, offset);
        // News that came while the last page was on its way.
        if (!pulling && std::any_of(queue.begin(), queue.end(),
                                    [](const Entry& e) { return !e.paged; })) {
          pulling = true;
          open = writeAll(relayOutFd_, notice.data(), notice.size()) && open;
        }
      }
    }
    ::shutdown(relayOutFd_, SHUT_RDWR);
  }

  void receive() {
    bench::BareStore store(bench::makeMemoryTempDir());
    std::string buffer;
    std::vector<char> chunk(65536);
    size_t next = 0;  // the row of the round's next message
    pb::MSync frame;
    pb::CommSyncDL page;
    pb::CommSyncUL request;
    request.mutable_queue()->set_name(kReceiver);
    auto ask = [&](uint64_t key) {
      request.set_key(key);
      const std::string bytes = frameOf(pb::MSync_Command_SYNC, request.SerializeAsString());
      return writeAll(receiverFd_, bytes.data(), bytes.size());
    };
    for (;;) {
      const ssize_t n = ::recv(receiverFd_, chunk.data(), chunk.size(), 0);
      if (n <= 0) break;
      buffer.append(chunk.data(), static_cast<size_t>(n));
      size_t offset = 0;
      bool ok = true;
      takeFrames(buffer, offset, [&](const char* data, size_t size) {
        if (!frame.ParseFromArray(data + 4, static_cast<int>(size - 4))) return;
        if (frame.command() == pb::MSync_Command_NOTICE) {
          ok = ask(0) && ok;
          return;
        }
        if (frame.command() != pb::MSync_Command_SYNC || !page.ParseFromString(frame.payload()))
          return;
        const int arrived = page.metas_size();
        if (arrived > 0) storeArrived(store, next, arrived);
        // Stored: the request for the next page acknowledges this one.
        if (page.has_next_key()) ok = ask(page.next_key()) && ok;
      });
      buffer.erase(0, offset);
      if (!ok) break;
    }
  }

  std::atomic<int64_t> requests_{0};
};

template <class TheFloor>
void runFloor(benchmark::State& state) {
  TheFloor floor;
  if (!floor.ok()) {
    skip(state, "no loopback connection");
    return;
  }
  int round = 1;
  double uploadBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const FloorRound frames(round++);
    uploadBytes = frames.uploadBytes;
    state.ResumeTiming();
    if (!floor.run(frames)) {
      skip(state, "the floor's round did not finish (a send, an answer or a row failed)");
      break;
    }
  }
  state.counters["upload_bytes"] = uploadBytes;
  if constexpr (std::is_base_of_v<PullFloor, TheFloor>)
    state.counters["requests_per_msg"] = static_cast<double>(floor.requests()) /
                                         static_cast<double>(state.iterations() * kMessages);
  state.SetItemsProcessed(state.iterations() * kMessages);
}

// The second floor: the pull exchange, its sender keeping nothing.
class UnkeptPullFloor : public PullFloor {
 public:
  UnkeptPullFloor() : PullFloor(false) {}
};

void BM_RoundtripFloor(benchmark::State& state) { runFloor<PullFloor>(state); }
void BM_RoundtripUnkeptFloor(benchmark::State& state) { runFloor<UnkeptPullFloor>(state); }
void BM_RoundtripRelayFloor(benchmark::State& state) { runFloor<RelayFloor>(state); }

// Each runs in short runs interleaved at random with the other's, so a busy
// machine's bursts fall on both sides of the ratio; the fastest of each is
// compared.
constexpr bench::RepeatedRuns kRuns{5, 0.5};

void repeated(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime();
  kRuns.apply(b);
}

BENCHMARK(BM_Roundtrip)->Apply(repeated);
BENCHMARK(BM_RoundtripFloor)->Apply(repeated);
BENCHMARK(BM_RoundtripUnkeptFloor)->Apply(repeated);
BENCHMARK(BM_RoundtripRelayFloor)->Apply(repeated);

}  // namespace

// The reported name of the fastest real-time run of `name`.
std::string fastest(const std::string& name) {
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, "/min_time:%.3f/repeats:%d/real_time_min", kRuns.seconds,
                kRuns.runs);
  return name + suffix;
}

int main(int argc, char** argv) {
  std::vector<char*> args = bench::withRandomInterleaving(argc, argv);
  int count = static_cast<int>(args.size());
  RatioReporter reporter(RatioReporter::Time::kReal);
  if (!runBenchmarks(count, args.data(), reporter)) return 1;
  const std::string what =
      std::to_string(kMessages) +
      " messages client to client, floor bare sockets + pull pages + SQLite at both ends";
  if (const auto c = reporter.compare(fastest("BM_Roundtrip"), fastest("BM_RoundtripFloor")))
    printResult(what, *c, 3.0);
  else
    printNoResult(what);
  const struct {
    const char* name;
    const char* what;
  } earlier[] = {
      {"BM_RoundtripUnkeptFloor", "second floor (pull exchange, the sender keeping nothing)"},
      {"BM_RoundtripRelayFloor", "first floor (bare relay, no pull exchange)"},
  };
  for (const auto& e : earlier)
    if (const auto c = reporter.compare(fastest("BM_Roundtrip"), fastest(e.name)))
      std::printf("%d messages client to client / %s %.3f %s = %.2fx\n", kMessages, e.what,
                  c->floor, c->unit.c_str(), c->ratio());
  return 0;
}
