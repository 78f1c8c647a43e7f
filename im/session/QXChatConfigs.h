#pragma once
// The core's configuration object, built by the client interface from the
// app's options. The flags the app may change while the core runs are
// atomic, so a change made on one thread is read safely on another.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillon {

// Fixed servers for deployments without a server list, the JID domains, and
// where the server list is downloaded from.
class QXChatPrivateConfigs {
 public:
  // Must be https, or http on a loopback host (the sandbox).
  static constexpr const char* kDefaultServerListUrl =
      "https://dns.im.orvanta.test/quillon/server.json";

  QXChatPrivateConfigs() = default;
  virtual ~QXChatPrivateConfigs();

  // 1: hosts come from the server list; 0: from the fields below.
  int32_t enableDnsConfig = 1;
  int32_t chatPort = -1;
  std::string chatServer;
  std::string restServer;      // REST host over http when the list is off
  std::string resolverServer;  // server-list host over http when the list is off
  std::string chatDomain;        // empty: kDefaultChatDomain
  std::string conferenceDomain;  // empty: kDefaultConferenceDomain
  // The server-list document's address before a list names its own hosts.
  std::string serverListUrl = kDefaultServerListUrl;
};

class QXChatConfigs {
 public:
  QXChatConfigs(const std::string& resourcePath, const std::string& workPath,
                const std::string& appKey, int32_t deviceId);
  virtual ~QXChatConfigs();
  QXChatConfigs(const QXChatConfigs&) = delete;
  QXChatConfigs& operator=(const QXChatConfigs&) = delete;

  std::string resourcePath;  // may hold a shipped "config.json"
  std::string workPath;      // "config.json", "server.json", default folders
  std::string logPath;       // empty: the path utility's default
  std::string dataPath;      // empty: the path utility's default
  std::string appKey;        // organisation "#" application
  int32_t deviceId;
  int32_t osType = 2;
  std::string osVersion;
  std::string sdkVersion;  // empty: kSdkVersion
  std::string resource;    // empty: kDefaultResource
  std::unique_ptr<QXChatPrivateConfigs> privateConfigs;
  std::atomic<bool> enableConsoleLog{false};
  std::atomic<bool> isSandboxMode{false};  // no server-list check
  std::atomic<bool> isAutoAcceptFriendInvitation{false};
  std::atomic<bool> isAutoAcceptGroupInvitation{true};
  std::atomic<bool> enableDeliveryAck{false};
  std::atomic<bool> isDeleteMessagesWhenExitGroup{true};
  std::atomic<bool> isChatroomOwnerLeaveAllowed{true};
  // REST hosts marked "https" are kept from the server list only when set.
  std::atomic<bool> usingHttps{false};
  std::atomic<bool> isDeleteMessagesWhenExitChatRoom{true};
  std::atomic<bool> sortMessageByServerTime{false};

  // The user names whose diagnostic ("qx_") commands the core obeys, and
  // only in single chat; empty (the default): nobody's. Names compare
  // without regard to letter case.
  void setDiagnosticCommandSenders(std::vector<std::string> names);
  std::vector<std::string> diagnosticCommandSenders() const;
  bool isDiagnosticCommandSender(const std::string& name) const;

 private:
  mutable std::mutex diagnosticMutex_;
  std::vector<std::string> diagnosticCommandSenders_;
};

}  // namespace quillon
