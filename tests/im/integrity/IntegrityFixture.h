#pragma once
// Clients of the sandbox's IM service exchanging planned messages, and the
// checks that every message ends once: each sent message delivered (server id
// stored, stored once by the server) or failed, each delivered one stored and
// announced once by its receiver with its body and ext intact, every
// conversation's counts and latest message agreeing with its rows, and its
// pages, read back from the newest as the chat scrolls, holding every row
// once in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "im/chatclient/QXChatClient.h"
#include "im/chatclient/QXChatClientImpl.h"
#include "im/session/QXSessionManager.h"
#include "im/runtime/QXTaskQueue.h"
#include "im/runtime/QXPathUtil.h"
#include "im/runtime/QXUtils.h"
#include "im/session/QXChatConfigs.h"
#include "im/session/QXChatManager.h"
#include "im/session/QXChatManagerInterface.h"
#include "im/session/QXChatManagerListener.h"
#include "im/storage/QXAttributeValue.h"
#include "im/storage/QXConversation.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXJsonString.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "platform/dispatch/Clock.h"
#include "tests/im/storage/DatabaseFixture.h"
#include "tests/support/SandboxSuite.h"
#include "tools/sandbox/ImModel.h"
#include "tools/sandbox/ImRestServer.h"
#include "tools/sandbox/ImSyncServer.h"
#include "tests/support/Eventually.h"

namespace quillon::testing {

// The ext key that names a planned message ("<sender>-<n>") on every copy.
inline constexpr const char* kTagKey = "tag";

inline std::string tagOf(const QXMessage& m) {
  std::string tag;
  m.forEachAttribute([&](const std::string& key, const QXAttributeValue& value) {
    if (key == kTagKey && value.type() == QXAttributeValue::STRING) tag = value.stringValue();
  });
  return tag;
}

// Bodies and ext of a message as one text: what must arrive unchanged.
inline std::string contentOf(const QXMessage& m) {
  std::ostringstream out;
  for (const auto& body : m.bodies()) {
    out << body->type() << ":";
    if (body->type() == QXMessageBody::TEXT)
      out << static_cast<const QXTextMessageBody&>(*body).text();
    if (body->type() == QXMessageBody::IMAGE) {
      const auto& file = static_cast<const QXFileMessageBody&>(*body);
      out << file.displayName() << "|" << file.remotePath() << "|" << file.secretKey();
    }
    out << ";";
  }
  m.forEachAttribute([&](const std::string& key, const QXAttributeValue& value) {
    out << key << "=" << jsonText(value) << ";";
  });
  return out.str();
}

// Tags of the messages a client's listeners announced, with their counts.
class Announced : public QXChatManagerListener {
 public:
  void onReceiveMessages(const MessageList& messages) override {
    std::lock_guard<std::mutex> lk(mu_);
    for (const auto& m : messages) ++counts_[tagOf(*m)];
  }
  int count(const std::string& tag) {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = counts_.find(tag);
    return it == counts_.end() ? 0 : it->second;
  }

 private:
  std::mutex mu_;
  std::map<std::string, int> counts_;
};

// Rows of a database file read beside the client that writes it: waits
// while the client holds its write lock, and fails the test on any error
// (an empty answer must mean no rows).
class FileRows {
 public:
  explicit FileRows(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      ADD_FAILURE() << "cannot open " << path;
    sqlite3_busy_timeout(db_, 5000);
  }
  ~FileRows() { sqlite3_close(db_); }
  FileRows(const FileRows&) = delete;
  FileRows& operator=(const FileRows&) = delete;

  std::vector<std::vector<std::string>> rows(const std::string& sql,
                                             const std::vector<std::string>& params = {}) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    for (size_t i = 0; i < params.size(); ++i)
      sqlite3_bind_text(st, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const auto* t = sqlite3_column_text(st, i);
        row.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
      }
      out.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    return out;
  }
  int64_t number(const std::string& sql, const std::vector<std::string>& params = {}) {
    auto r = rows(sql, params);
    return r.empty() || r[0].empty() ? -1 : std::stoll(r[0][0]);
  }

 private:
  sqlite3* db_ = nullptr;
};

// One device of a user: its own work folder, database and core client.
struct Peer {
  Peer(std::string name, const std::string& listUrl) : user(std::move(name)) {
    configs = std::make_shared<QXChatConfigs>(resources.path(), work.path(), "org#app", 0);
    configs->privateConfigs->serverListUrl = listUrl;
    client = QXChatClient::create(configs);
    chat().addListener(&announced);
  }
  ~Peer() {
    chat().removeListener(&announced);
    client.reset();
  }
  QXChatManagerInterface& chat() { return *client->getChatManager(); }

  std::string user;
  MemTempDir work, resources;
  std::shared_ptr<QXChatConfigs> configs;
  std::unique_ptr<QXChatClient> client;
  Announced announced;
  // What this device sent: tag, the message object, and the meta id it went out with.
  struct Sent {
    std::string tag, clientId, to, content;
    std::shared_ptr<QXMessage> message;
  };
  std::vector<Sent> sent;
};

// The n-th message a sender plans for a receiver: text, text with custom
// ext values, or an image, picked by the seeded generator.
inline std::shared_ptr<QXMessage> plannedMessage(std::mt19937& rng,
                                                 const std::string& from,
                                                 const std::string& to,
                                                 int n,
                                                 uint64_t clientId,
                                                 const std::string& folder) {
  const std::string tag = from + "-" + std::to_string(n);
  std::shared_ptr<QXMessageBody> body;
  const int kind = static_cast<int>(rng() % 3);
  if (kind == 2) {
    const std::string path = folder + "/photo" + std::to_string(n) + ".jpg";
    std::string bytes(64 + rng() % 512, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    writeFile(path, bytes);
    auto image = std::make_shared<QXImageMessageBody>();
    image->setLocalPath(path);
    image->setDisplayName("photo" + std::to_string(n) + ".jpg");
    body = image;
  } else {
    body = std::make_shared<QXTextMessageBody>("message " + tag + " \xe4\xbd\xa0\xe5\xa5\xbd " +
                                               std::to_string(rng() % 100000));
  }
  auto m = QXMessage::createSendMessage(from, to, body, QXMessage::CHAT);
  m->setMsgId(std::to_string(clientId));
  m->setAttribute(kTagKey, tag);
  if (kind == 1) {
    m->setAttribute("n", static_cast<int32_t>(n));
    m->setAttribute("urgent", n % 2 == 0);
    m->setAttribute("score", 0.5 * n);
    m->setAttribute("card", QXJsonString(R"({"kind":"homework","items":[1,2,3]})"));
  }
  return m;
}

// The core's log on standard error, with OV_INTEGRITY_LOG set (for replays).
class LogEcho : public QXLogCallbackInterface {
 public:
  LogEcho() {
    if (std::getenv("OV_INTEGRITY_LOG") != nullptr) QXLog::getInstance().addListener(this);
  }
  ~LogEcho() override {
    QXLog::getInstance().flush();
    QXLog::getInstance().removeListener(this);
  }
  void onLogLine(const std::string& line) override {
    std::cerr << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch()).count() % 100000
              << " " << dispatch::Clock::wallMillis() << " " << line << std::endl;
  }
};

class IntegrityFixture : public ovtest::SandboxSuite<::testing::Test> {
 public:
  static constexpr const char* kPassword = "pa55word";
  static constexpr int64_t kStart = 1777885622045LL;

  void SetUp() override {
    SandboxSuite::SetUp();
    dispatch::Clock::useVirtual();
    dispatch::Clock::setWallTime(dispatch::Clock::WallTime(std::chrono::milliseconds(kStart)));
    rest().model().addAppKey("org#app");
    for (const char* u : {"alice", "bob"}) rest().model().addUser(u, kPassword);
  }
  void TearDown() override {
    sync().clearFaults();
    // Each client's end waits for its receive step: end them side by side.
    std::vector<std::thread> ends;
    for (auto& p : peers) ends.emplace_back([peer = std::move(p)]() mutable { peer.reset(); });
    for (auto& t : ends) t.join();
    peers.clear();
    dispatch::Clock::useReal();
  }

  sandbox::ImSyncServer& sync() { return box->imSync(); }
  sandbox::ImRestServer& rest() { return box->imRest(); }

  Peer& addPeer(const std::string& user) {
    peers.push_back(std::make_unique<Peer>(user, rest().serverListUrl()));
    return *peers.back();
  }

  // Logged in and connected, with the login's statistics upload read by the
  // server (so faults set afterwards meet the messages, not the login).
  void logIn(Peer& peer) {
    const size_t before = statisticsOf(peer.user);
    const auto error = peer.client->login(peer.user, kPassword);
    ASSERT_EQ(error->code, 0) << peer.user;
    ASSERT_TRUE(drive([&] { return peer.client->isConnected() && statisticsOf(peer.user) > before; },
                      "login of " + peer.user));
  }
  size_t statisticsOf(const std::string& user) {
    size_t n = 0;
    for (const auto& s : sync().statistics()) n += s.user == user ? 1 : 0;
    return n;
  }

  // The id (and meta id) of a user's n-th planned message.
  static uint64_t plannedId(const std::string& user, int n) {
    const uint64_t base = user == "alice" ? 1000000 : user == "bob" ? 2000000 : 3000000;
    return base + static_cast<uint64_t>(n);
  }

  // Queues the next `count` planned messages of `from` to `to`.
  void send(Peer& from, const std::string& to, int count) {
    for (int i = 0; i < count; ++i) {
      const int n = next[from.user]++;
      auto m = plannedMessage(rng, from.user, to, n, plannedId(from.user, n), from.work.path());
      from.sent.push_back({tagOf(*m), m->msgId(), to, {}, m});
      from.chat().sendMessage(m);
    }
  }

  // Real time passes for the sockets; whenever nothing reached the server
  // for a short real while, the virtual clock steps forward so the clients'
  // timers (answer waits, watchdog, back-off) fire. False, with a message
  // naming the stage and the seed, when `done` does not hold in time.
  bool drive(const std::function<bool()>& done,
             const std::string& stage,
             std::chrono::seconds limit = ovtest::kFarLimit,
             std::chrono::milliseconds step = std::chrono::seconds(2)) {
    using Steady = std::chrono::steady_clock;
    const auto end = Steady::now() + limit;
    size_t seen = sync().receivedCount();
    auto quietSince = Steady::now();
    while (!done()) {
      if (Steady::now() > end) {
        ADD_FAILURE() << "no end within " << limit.count() << " s real time: " << stage
                      << " (seed " << seed << ")" << unsettled();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      const size_t n = sync().receivedCount();
      if (n != seen || busy()) {
        seen = n;
        quietSince = Steady::now();
      } else if (Steady::now() - quietSince > std::chrono::milliseconds(20)) {
        dispatch::Clock::advance(step);
        quietSince = Steady::now();
      }
    }
    return true;
  }

  // A client has work queued that runs in real time: connection changes
  // behind its receive step (which waits on the socket up to a real second),
  // or received pages to store. The clock waits for it rather than let the
  // clients' timers run out while the work is merely queued.
  bool busy() {
    for (auto& p : peers) {
      const auto& session = p->client->impl().sessionManager();
      if (session && (session->connectQueue()->pendingCount() > 1 ||
                      session->callbackThread()->pendingCount() > 0))
        return true;
    }
    return false;
  }

  // Every sent message ended and its outcome is stored (its sender keeps it
  // in the sending cache until then: the object's status is set first), the
  // receivers heard every delivered one and the server holds nothing more
  // for anyone.
  bool settled() {
    for (auto& p : peers) {
      const auto* chat = p->client->impl().chatManager();
      if (chat && chat->sendingCacheSize() != 0) return false;
    }
    for (auto& p : peers)
      for (const auto& s : p->sent) {
        const auto status = s.message->status();
        if (status != QXMessage::SUCCESS && status != QXMessage::FAIL) return false;
        if (status == QXMessage::SUCCESS && heardBy(s.to, s.tag) == 0) return false;
      }
    for (const char* u : {"alice", "bob"})
      if (sync().queueSize(u) != 0) return false;
    return true;
  }
  // What keeps settled() false, for failure messages.
  std::string unsettled() {
    std::string out;
    for (auto& p : peers) {
      out += "\n  " + p->user + (p->client->isConnected() ? " connected" : " disconnected") +
             (p->client->isLoggedIn() ? "" : " logged out");
      if (const auto& session = p->client->impl().sessionManager())
        out += " (connect queue " + std::to_string(session->connectQueue()->pendingCount()) +
               ", callbacks " + std::to_string(session->callbackThread()->pendingCount()) + ")";
      if (const auto* chat = p->client->impl().chatManager())
        out += " sending " + std::to_string(chat->sendingCacheSize());
      out += ":";
      for (const auto& s : p->sent) {
        const auto status = s.message->status();
        if (status == QXMessage::SUCCESS && heardBy(s.to, s.tag) > 0) continue;
        if (status == QXMessage::FAIL) continue;
        out += " " + s.tag + "(status " + std::to_string(status) + ")";
      }
    }
    for (const char* u : {"alice", "bob"})
      out += "\n  queued for " + std::string(u) + ": " + std::to_string(sync().queueSize(u));
    return out;
  }
  int heardBy(const std::string& user, const std::string& tag) {
    int n = 0;
    for (auto& p : peers)
      if (p->user == user) n += p->announced.count(tag);
    return n;
  }

  // The rows of a device's database: tag -> (message id, status, direction).
  struct Row {
    std::string id;
    int status = 0, direction = 0;
    std::string content;
  };
  std::multimap<std::string, Row> rowsOf(Peer& peer) {
    std::multimap<std::string, Row> out;
    // A device logged out has closed its database: read it over a connection of our own.
    auto db = peer.client->getDatabase();
    if (!peer.client->isLoggedIn()) {
      db = std::make_shared<QXDatabase>(std::make_shared<QXPathUtil>(peer.work.path()));
      db->open(peer.user);
    }
    FileRows raw(databaseFile(peer));
    for (const auto& r : raw.rows("SELECT msgid, status, msgdirection FROM message")) {
      auto m = db->loadMessage(r[0]);
      if (!m) {
        ADD_FAILURE() << peer.user << ": row " << r[0] << " does not load (seed " << seed << ")";
        continue;
      }
      out.emplace(tagOf(*m), Row{r[0], std::stoi(r[1]), std::stoi(r[2]), contentOf(*m)});
    }
    return out;
  }
  static std::string databaseFile(Peer& peer) {
    return QXPathUtil(peer.work.path()).databaseFile(peer.user);
  }

  // The three invariants over every device and the server's record.
  // `mayArriveWhenFailed`: a message its sender marked failed may still be
  // held once by its receiver (the server stored it, every answer was lost).
  void checkInvariants(bool mayArriveWhenFailed = false) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::map<std::string, std::multimap<std::string, Row>> rows;  // by device index
    for (size_t i = 0; i < peers.size(); ++i) rows[std::to_string(i)] = rowsOf(*peers[i]);
    const auto stored = rest().model().storedMessages();
    auto storedFor = [&](const std::string& from, const std::string& clientId) {
      std::vector<sandbox::ImStoredMessage> out;
      for (const auto& s : stored)
        if (s.from == from && std::to_string(s.clientId) == clientId) out.push_back(s);
      return out;
    };
    for (size_t i = 0; i < peers.size(); ++i) {
      Peer& p = *peers[i];
      auto& mine = rows[std::to_string(i)];
      for (const auto& s : p.sent) {
        SCOPED_TRACE(s.tag);
        // 1: one terminal state, on the sender's row as on the object.
        ASSERT_EQ(mine.count(s.tag), 1u) << "the sender's row";
        const Row& row = mine.find(s.tag)->second;
        const int status = s.message->status();
        EXPECT_TRUE(status == QXMessage::SUCCESS || status == QXMessage::FAIL) << status;
        EXPECT_EQ(row.status, status);
        const auto onServer = storedFor(p.user, s.clientId);
        // The receiver's devices: each holds and announces a message at most
        // once (a page its first device stored before the logout elsewhere
        // may reach the second too); together they hold every delivered one.
        int held = 0;
        for (size_t j = 0; j < peers.size(); ++j) {
          if (peers[j]->user != s.to) continue;
          auto& theirs = rows[std::to_string(j)];
          EXPECT_LE(theirs.count(s.tag), 1u) << "held twice by a device of " << s.to;
          EXPECT_LE(peers[j]->announced.count(s.tag), 1) << "announced twice by " << s.to;
          held += theirs.count(s.tag) != 0 ? 1 : 0;
          if (theirs.count(s.tag)) {
            EXPECT_EQ(theirs.find(s.tag)->second.content, contentOf(*s.message));
          }
        }
        if (status == QXMessage::SUCCESS) {
          ASSERT_EQ(onServer.size(), 1u) << "stored once by the server";
          EXPECT_EQ(row.id, std::to_string(onServer[0].serverId))
              << "the server's id was not stored";
          // 2: held and announced by the receiver, intact.
          EXPECT_GE(held, 1) << "held by " << s.to;
          EXPECT_GE(heardBy(s.to, s.tag), 1) << "announced by " << s.to;
        } else if (mayArriveWhenFailed) {
          EXPECT_LE(onServer.size(), 1u);
        } else {
          EXPECT_EQ(held, 0) << "a failed message reached " << s.to;
          EXPECT_TRUE(onServer.empty()) << "a failed message is on the server ("
                                        << (onServer.empty() ? 0 : onServer[0].uploads)
                                        << " uploads)";
        }
      }
      // Nothing stays delivering, and every row is one of the planned messages.
      for (const auto& [tag, row] : mine) {
        EXPECT_NE(row.status, QXMessage::DELIVERING) << p.user << " " << tag;
        EXPECT_FALSE(tag.empty()) << p.user << ": a row without a plan " << row.id;
      }
      checkConversations(p);
    }
  }

  // The chat's page size.
  static constexpr int32_t kChatPage = 10;

  // 3: every conversation's unread count and latest message agree with its
  // rows, and its pages hold each row once, in order (by either time).
  void checkConversations(Peer& peer) {
    FileRows raw(databaseFile(peer));
    for (const auto& c : peer.chat().getConversations()) {
      const std::string id = c->conversationId();
      SCOPED_TRACE(peer.user + " conversation " + id);
      const bool byServerTime = peer.configs->sortMessageByServerTime.load();
      for (const std::string column : {"servertime", "msgtime"}) {
        SCOPED_TRACE("pages by " + column);
        peer.configs->sortMessageByServerTime = column == "servertime";
        std::vector<std::string> expected;
        for (const auto& r : raw.rows(
                 "SELECT msgid FROM message WHERE conversation=? ORDER BY " + column + ", rowid",
                 {id}))
          expected.push_back(r[0]);
        std::vector<std::string> paged;
        for (auto page = c->loadMoreMessages("", kChatPage, 0); !page.empty();
             page = c->loadMoreMessages(paged.front(), kChatPage, 0)) {
          std::vector<std::string> ids;
          for (const auto& m : page)
            ids.push_back(m->msgId());
          paged.insert(paged.begin(), ids.begin(), ids.end());
          if (paged.size() > expected.size())
            break;  // a page came again
        }
        EXPECT_EQ(paged, expected);
      }
      peer.configs->sortMessageByServerTime = byServerTime;
      EXPECT_EQ(c->unreadMessagesCount(),
                raw.number("SELECT count(*) FROM message WHERE conversation=? AND isread=0", {id}));
      EXPECT_EQ(c->messagesCount(),
                raw.number("SELECT count(*) FROM message WHERE conversation=?", {id}));
      auto latest = c->latestMessage();
      ASSERT_TRUE(latest != nullptr);
      const auto newest = raw.rows(
          "SELECT msgid FROM message WHERE conversation=?1 AND "
          "msgtime=(SELECT max(msgtime) FROM message WHERE conversation=?1)",
          {id});
      bool found = false;
      for (const auto& r : newest) found = found || r[0] == latest->msgId();
      EXPECT_TRUE(found) << "latest " << latest->msgId();
    }
  }

  LogEcho logEcho;
  uint32_t seed = 1;
  std::mt19937 rng{1};
  std::map<std::string, int> next;
  std::vector<std::unique_ptr<Peer>> peers;
};

}  // namespace quillon::testing
