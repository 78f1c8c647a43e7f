#pragma once
// A configuration manager over a temporary work folder, a real database and
// the sandbox's IM REST server, on a virtual clock. The server's own list
// points the REST and server-list hosts at it over http; tests script others.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "im/runtime/QXHttpRequest.h"
#include "im/runtime/QXLog.h"
#include "im/runtime/QXPathUtil.h"
#include "im/runtime/QXTaskQueue.h"
#include "im/session/QXChatConfigs.h"
#include "im/session/QXConfigManager.h"
#include "im/session/QXDNSManager.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "platform/dispatch/Clock.h"
#include "tests/im/runtime/TempDir.h"
#include "tests/support/Eventually.h"
#include "tests/support/SandboxSuite.h"

namespace quillon::testing {

// Lines of the core log written while alive (lines still on their way to the
// listeners are delivered before it starts listening).
class LogLines : public QXLogCallbackInterface {
 public:
  LogLines() {
    QXLog::getInstance().flush();
    QXLog::getInstance().addListener(this);
  }
  ~LogLines() override { QXLog::getInstance().removeListener(this); }
  void onLogLine(const std::string& line) override {
    std::lock_guard<std::mutex> lk(mu_);
    lines_.push_back(line);
  }
  // How many lines written so far contain `text`.
  int count(const std::string& text) {
    QXLog::getInstance().flush();
    std::lock_guard<std::mutex> lk(mu_);
    int n = 0;
    for (const auto& l : lines_) n += l.find(text) != std::string::npos;
    return n;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Whether a task posted to `queue` now runs within `limit`: on a one-worker
// queue, every task posted before it has then ended. The task outlives a
// wait that gave up.
template <class Queue>
bool ranWithin(Queue& queue, std::chrono::milliseconds limit = ovtest::kFarLimit) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  queue.addTask([done] { done->store(true); });
  return ovtest::eventually([&] { return done->load(); }, limit);
}

// Whether every task posted to `thread` so far has run.
inline bool drainTaskThread(QXTaskQueueThread& thread) { return ranWithin(thread); }

// A listener of `subject` until the scope ends, also when a check ends the
// test early: removed before its owner goes, as the app's own listeners are.
template <class Subject, class Listener>
class Listening {
 public:
  Listening(Subject& subject, Listener& listener) : subject_(subject), listener_(listener) {
    subject_.addListener(&listener_);
  }
  ~Listening() { subject_.removeListener(&listener_); }
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;

 private:
  Subject& subject_;
  Listener& listener_;
};

// As Listening, for a connection listener of a session or client.
template <class Subject, class Listener>
class ConnectionListening {
 public:
  ConnectionListening(Subject& subject, Listener& listener)
      : subject_(subject), listener_(listener) {
    subject_.addConnectionListener(&listener_);
  }
  ~ConnectionListening() { subject_.removeConnectionListener(&listener_); }
  ConnectionListening(const ConnectionListening&) = delete;
  ConnectionListening& operator=(const ConnectionListening&) = delete;

 private:
  Subject& subject_;
  Listener& listener_;
};

// A call waiting on another thread for an answer, ended when the scope ends
// while it still waits: the virtual clock moves past `limit`, the call's time
// limit, which real time never reaches. A check that fails before the test
// ends the wait itself then fails the test instead of hanging it in the
// future's destructor.
template <class T>
class EndsOnScopeExit {
 public:
  EndsOnScopeExit(std::future<T>& wait, std::chrono::milliseconds limit)
      : wait_(wait), limit_(limit) {}
  ~EndsOnScopeExit() {
    if (wait_.valid() && wait_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      dispatch::Clock::advance(limit_ + std::chrono::seconds(1));
  }
  EndsOnScopeExit(const EndsOnScopeExit&) = delete;
  EndsOnScopeExit& operator=(const EndsOnScopeExit&) = delete;

 private:
  std::future<T>& wait_;
  std::chrono::milliseconds limit_;
};

class SessionFixture : public ovtest::SandboxSuite<::testing::Test> {
 protected:
  static constexpr const char* kAppKey = "org#app";
  static constexpr const char* kUser = "alice";
  static constexpr const char* kPassword = "pa55word";
  static constexpr const char* kTokenPath = "/org/app/token";
  static constexpr const char* kListPath = "/quillon/server.json";
  // 2026-05-04 09:07:02.045 UTC
  static constexpr int64_t kStart = 1777885622045LL;

  void SetUp() override {
    SandboxSuite::SetUp();
    server = &box->imRest();
    dispatch::Clock::useVirtual();
    setNow(kStart);
    for (const char* key : {kAppKey, "org 1#app"}) server->model().addAppKey(key);
    server->model().addUser(kUser, kPassword);
  }
  void TearDown() override {
    manager.reset();
    database.reset();
    QXHttpRequest::clearPinnedHosts();
    dispatch::Clock::useReal();
  }

  static void setNow(int64_t millis) {
    dispatch::Clock::setWallTime(dispatch::Clock::WallTime(std::chrono::milliseconds(millis)));
  }
  static int64_t now() { return dispatch::Clock::wallMillis(); }

  // "127.0.0.1:<port>": the address of the loopback server as a host's IP.
  std::string serverAddress() const { return "127.0.0.1:" + std::to_string(server->port()); }

  // A server-list document: the server-list hosts and (unless `rest` gives
  // others) the REST hosts are the loopback server over http; `extra` is
  // spliced in as further members.
  std::string serverList(const std::string& extra = R"("valid_before":"0")",
                         const std::string& msync = R"({"hosts":[{"ip":"127.0.0.1","port":"6717"}]})",
                         const std::string& rest = std::string()) const {
    const std::string here = R"({"hosts":[{"ip":")" + serverAddress() + R"(","protocol":"http"}]})";
    std::string doc = R"({"deploy_name":"sandbox","file_version":"7","resolver":)" + here +
                      R"(,"rest":)" + (rest.empty() ? here : rest);
    if (!msync.empty()) doc += R"(,"msync-im":)" + msync;
    if (!extra.empty()) doc += "," + extra;
    return doc + "}";
  }
  void scriptServerList(const std::string& body, bool sticky = false) {
    server->script(kListPath, sandbox::ScriptedReply::json(body), sticky);
  }
  void replaceServerList(const std::string& body) {
    server->clearScripts();
    scriptServerList(body, true);
  }

  // A fresh core over the work folder: path utility, database (open for
  // `user` when given), configs and an initialised configuration manager.
  void makeManager(const std::string& user = kUser, const std::string& appKey = kAppKey) {
    paths = std::make_shared<QXPathUtil>(work.path());
    database = std::make_shared<QXDatabase>(paths);
    if (!user.empty()) database->open(user);
    configs = std::make_shared<QXChatConfigs>(resources.path(), work.path(), appKey, 0);
    configs->privateConfigs->serverListUrl = server->serverListUrl();
    manager = std::make_shared<QXConfigManager>(database, paths);
    manager->init(configs);
    if (!user.empty()) manager->setLoginUser(user, kPassword);
  }

  std::size_t requests(const std::string& path) const { return server->log().count(path); }

  // A text message from the user to "bob" with this id and status.
  static std::shared_ptr<QXMessage> textMessage(const std::string& id,
                                                QXMessage::MessageStatus status) {
    auto m = QXMessage::createSendMessage(kUser, "bob", std::make_shared<QXTextMessageBody>("hi"),
                                          QXMessage::CHAT);
    m->setMsgId(id);
    m->setStatus(status);
    return m;
  }

  sandbox::ImRestServer* server = nullptr;
  TempDir work;
  TempDir resources;
  std::shared_ptr<QXPathUtil> paths;
  std::shared_ptr<QXDatabase> database;
  std::shared_ptr<QXChatConfigs> configs;
  std::shared_ptr<QXConfigManager> manager;
};

}  // namespace quillon::testing
