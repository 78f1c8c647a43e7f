/*
 * Connects a ChatClient to handlers that flatten callbacks into short strings, so a test checks
 * what arrived by comparing vectors. TestUser owns the client and its recorders, registers them
 * while it is constructed and takes them out again before they die. A test normally calls login()
 * first, sends through the client, then steps it with pumpUntil() for something expected or
 * pumpIdle() for something that must stay away.
 */
#pragma once
// A protocol client wired to recording handlers, driven against the sandbox
// IM sync server by explicit receive steps on the test thread.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "im/protocol/ChatClient.h"
#include "im/protocol/ConnectionTCPClient.h"
#include "im/protocol/MUCBody.h"
#include "im/protocol/Message.h"
#include "im/protocol/MessageBody.h"
#include "im/protocol/MessageBodyContent.h"
#include "im/protocol/MucEventHandler.h"
#include "im/protocol/RosterEventHandler.h"
#include "im/protocol/SyncTrackHandler.h"
#include "tests/im/protocol/ProtocolTestKit.h"
#include "tools/sandbox/ImSyncServer.h"
#include "tests/support/Eventually.h"

namespace protocol_test {

inline const char* kAppKey = "org#app";
inline const char* kDomain = "quillon.im";

inline JID userJid(const std::string& name) {
  return JID(name, kAppKey, kDomain, "mobile");
}

class RecordingTracks : public SyncTrackHandler {
 public:
  void onMetaAck(const SyncDL& s, int tag) override {
    events.push_back("meta:" + std::to_string(tag) + ":" + std::to_string(s.metaId()));
    serverIds.push_back(s.serverId());
  }
  // An answer without a status records -1, which keeps it apart from one whose status carries
  // error code 0.
  void onOperationAck(const SyncDL& s, int tag) override {
    events.push_back("op:" + std::to_string(tag) + ":" +
                     std::to_string(s.status() ? s.status()->errorCode() : -1));
  }
  // Both kinds of answer go into one list, so a test can also check how they interleave.
  std::vector<std::string> events;
  std::vector<uint64_t> serverIds;  // of the meta answers, in order
};

class RecordingMucEvents : public MucEventHandler {
 public:
  void handleMucEvent(const MUCBody& body) override {
    events.push_back(std::to_string(body.operation()) + ":" + body.from().name());
  }
  std::vector<std::string> events;
};

class RecordingRoster : public RosterEventHandler {
 public:
  void handleRosterEvent(int operation,
                         const JID& from,
                         const std::string& reason,
                         const std::string& rosterVer) override {
    events.push_back(std::to_string(operation) + ":" + from.name() + ":" + reason + ":" +
                     rosterVer);
  }
  std::vector<std::string> events;
};

struct TestUser {
  // The server is used only for its port and no reference to it is kept.
  TestUser(const std::string& userName, const sandbox::ImSyncServer& server) : name(userName) {
    client.setServer("127.0.0.1", server.port());
    client.setLoginInfo(userJid(name), "token-" + name);
    client.provision().setOsType(Provision::kClientOsType);
    client.provision().setVersion("1.0.0");
    client.registerConnectionListener(&listener);
    client.registerChatHandler(&chats);
    client.registerMucEventHandler(&mucEvents);
    client.registerRosterEventHandler(&roster);
  }
  // The handlers are declared after the client and so are destroyed before it. Unregistering here
  // keeps the client from holding pointers to dead handlers while it is torn down itself.
  ~TestUser() {
    client.removeConnectionListener(&listener);
    client.removeChatHandler(&chats);
    client.removeMucEventHandler(&mucEvents);
    client.removeRosterEventHandler(&roster);
  }

  // Receive steps until the condition holds (false after ovtest::kFarLimit of real time).
  bool pumpUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + ovtest::kFarLimit;
    // The condition is tested before the first step, so one that already holds reads nothing. The
    // result of receive() is ignored: a lost connection does not end the loop early, only the
    // condition or the deadline does.
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      client.receive(10000);
    }
    return true;
  }
  // Receive steps for a short while, for checks that something does not happen.
  void pumpIdle(int steps = 5) {
    for (int i = 0; i < steps; ++i)
      client.receive(10000);
  }
  bool login() {
    // A failed connect returns false without pumping. A successful one is not enough: login counts
    // as done once a pong has been recorded.
    return client.connect(false, 5) && pumpUntil([&] { return listener.count("pong") >= 1; });
  }
  std::unique_ptr<Message> textTo(const std::string& to, const std::string& text) {
    // Content moves into the body and the body into the message, so the caller owns the whole tree
    // and still has to send it. The body names the recipient with the "mobile" resource, while the
    // message itself is addressed with an empty one.
    auto content = std::make_unique<MessageBodyContent>(0);
    content->setText(text);
    auto body = std::make_unique<MessageBody>(1, userJid(name), userJid(to), std::move(content));
    return std::make_unique<Message>(JID(to, kAppKey, kDomain, ""), std::move(body), 0);
  }

  std::string name;
  ChatClient client;
  RecordingListener listener;
  RecordingChats chats;
  RecordingMucEvents mucEvents;
  RecordingRoster roster;
};

}  // namespace protocol_test
