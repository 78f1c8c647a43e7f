#pragma once
// The server list: a small JSON document ("server.json") naming the
// server-list hosts ("resolver"), the REST hosts ("rest") and the messaging
// hosts ("msync-im"). Downloaded, kept in the work folder, reloaded at
// start, shuffled, and handed out host by host; a failed host moves its
// list on, and a list that is used up or expired is downloaded again. With
// the server list off the hosts come from the private configs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "im/runtime/QXError.h"
#include "im/runtime/QXVector.h"

namespace quillon {

class QXConfigManager;

class QXDNSManager {
 public:
  enum HostType : int32_t { RESOLVER = 0, MSYNC_IM = 1, REST = 2 };

  struct QXHost {
    std::string domain;
    std::string ip;  // used instead of the domain when not empty
    int32_t port = -1;
    std::string protocol;  // "http" or "https"
  };

  struct DnsConfig {
    std::string deploy_name;
    std::string file_version = "1";
    int64_t valid_before = -1;  // wall-clock milliseconds; -1: no list loaded
    QXVector<QXHost> resolverHosts;
    QXVector<QXHost> msyncHosts;
    QXVector<QXHost> restHosts;
  };

  // A list that is expired or carries no time when parsed is valid for
  // three more days.
  static constexpr int64_t kGraceMillis = 259200000;
  static constexpr const char* kServerListFileName = "server.json";
  // No list loaded, or the chosen host has neither IP nor domain.
  static constexpr int32_t kNoUsableHost = 304;

  // `configManager` owns this manager and outlives it.
  explicit QXDNSManager(QXConfigManager* configManager);
  virtual ~QXDNSManager();
  QXDNSManager(const QXDNSManager&) = delete;
  QXDNSManager& operator=(const QXDNSManager&) = delete;

  // The current host of a kind, loading or downloading the list first when
  // needed (server list on), or the fixed host of the private configs.
  std::shared_ptr<QXError> getCurrentHost(HostType type, QXHost& host);
  // The current host without any check. 304 when there is no usable host.
  std::shared_ptr<QXError> getHost(HostType type, QXHost& host);
  // Moves the kind's list on (downloading a fresh list after its last
  // host), then as getHost.
  std::shared_ptr<QXError> getNextAvailableHost(HostType type, QXHost& host);
  std::shared_ptr<QXError> hostFromPrivateConfigs(HostType type, QXHost& host);

  void checkDNS();
  // Download (two attempts), parse, save a list that reads, and shuffle.
  std::shared_ptr<QXError> getDnsListFromServer();
  // Reads `text`, or the saved list when `fromFile`; a saved list that does
  // not read is deleted (and its time cleared) so it is downloaded again.
  std::shared_ptr<QXError> parseDnsServer(const std::string& text, bool fromFile);
  // The server-list URL with its query; empty when the configured address
  // is refused and no loaded list names a server-list host.
  std::string buildUrl();

  // The host's protocol as it stands: TLS is never traded for plain http.
  static std::string restProtocol(const QXHost& host);
  static std::string urlEncode(const std::string& text);
  // On an IPv6-only network, the synthesised IPv6 address of a numeric IP.
  static void synthesizeIPv6(QXHost& host);
  static void randomServers(QXVector<QXHost>& list);
  void ranomOffer();
  void clearDnsConfig();

  // scheme "://" address of a host (scheme "http" when it has none). An
  // https host with both an IP and a domain is named by its domain, so the
  // certificate is checked against the domain, and the domain is pinned to
  // the IP (see QXHttpRequest::pinHost); a port written after the IP goes
  // after the domain.
  static std::string hostUrl(const QXHost& host);
  // https, or http to a loopback host, with no query, fragment or blanks.
  static bool acceptableServerListUrl(const std::string& url);

  // A copy of the loaded list, for diagnostics.
  DnsConfig dnsConfig() const;
  bool gcmEnabled() const { return gcmEnabled_.load(); }
  const std::string& savedListPath() const { return savedListPath_; }

 private:
  bool serverListOn() const;
  QXVector<QXHost>& listOf(HostType type);
  std::atomic<int32_t>& indexOf(HostType type);

  QXConfigManager* configManager_;
  // Guards the scalar fields of dnsConfig_ (the lists have their own mutexes).
  mutable std::recursive_mutex stateMutex_;
  DnsConfig dnsConfig_;
  std::atomic<bool> gcmEnabled_{false};
  std::atomic<int32_t> resolverIndex_{0};
  std::atomic<int32_t> msyncIndex_{0};
  std::atomic<int32_t> restIndex_{0};
  // One check or download at a time: a second caller finds the list the
  // first one loaded.
  std::recursive_mutex downloadMutex_;
  std::string savedListPath_;
};

}  // namespace quillon
