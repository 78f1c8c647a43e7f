#pragma once
// The core's configuration: the configs object, a typed key/value map kept
// in "config.json" in the work folder, the login record of the current user
// and the user's access token, and the REST base URL built from the current
// REST host of the server-list manager it owns.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "im/runtime/QXError.h"
#include "im/runtime/QXHttpRequest.h"
#include "im/runtime/QXMap.h"
#include "im/session/QXManagerBase.h"
#include "im/storage/QXConfigManagerInterface.h"

namespace quillon {

class QXAttributeValue;
class QXChatConfigs;
class QXDatabase;
class QXDNSManager;
class QXPathUtil;

// What callers read of the current login.
class QXLoginInfo {
 public:
  virtual ~QXLoginInfo() = default;
  virtual std::string userName() const = 0;
  virtual std::string password() const = 0;
  virtual std::string token() const = 0;
};

class QXConfigManager : public QXManagerBase, public QXConfigManagerInterface {
 public:
  // The login record. The manager guards its own with a mutex and hands out
  // copies, so no reader sees a half-written text.
  class LoginInfo : public QXLoginInfo {
   public:
    std::string userName() const override { return userName_; }
    std::string password() const override { return password_; }
    std::string token() const override { return token_; }
    // Wall-clock milliseconds when the token was stored; -1: not yet read
    // from the database; 0: cleared.
    int64_t tokenTime() const { return tokenTime_; }

   private:
    friend class QXConfigManager;
    std::string userName_;
    std::string password_;
    std::string token_;
    int64_t tokenTime_ = -1;
  };

  using ConfigMap = QXMap<std::string, std::shared_ptr<QXAttributeValue>>;

  // A token is used for under 6.5 days from when it was stored.
  static constexpr int64_t kTokenLifetimeMillis = 561600000;

  QXConfigManager(std::shared_ptr<QXDatabase> database, std::shared_ptr<QXPathUtil> pathUtil);
  ~QXConfigManager() override;
  QXConfigManager(const QXConfigManager&) = delete;
  QXConfigManager& operator=(const QXConfigManager&) = delete;

  // Loads "config.json" (copied from the resource folder when the work
  // folder has none) and creates the server-list manager.
  void init(const std::shared_ptr<QXChatConfigs>& configs);

  void onDestroy() override { saveConfigs(); }
  bool sortMessageByServerTime() const override;

  std::shared_ptr<QXChatConfigs> getChatConfigs() const;
  void setChatConfigs(const std::shared_ptr<QXChatConfigs>& configs);

  // Changes the entry in place when the key exists, else adds a typed entry.
  void insertConfigKeyValue(const std::string& key, bool value);
  void insertConfigKeyValue(const std::string& key, int32_t value);
  void insertConfigKeyValue(const std::string& key, double value);
  void insertConfigKeyValue(const std::string& key, const std::string& value);
  void insertConfigKeyValue(const std::string& key, const char* value) {
    insertConfigKeyValue(key, std::string(value ? value : ""));
  }
  // False when the key is absent; else the entry's text form.
  bool getConfigValue(const std::string& key, std::string& value) const;
  ConfigMap::Container configs() const { return configMap_.snapshot(); }
  // Writes the map to "config.json" (0600), replacing the file whole.
  void saveConfigs();
  void printConfigs() const;

  LoginInfo loginInfo() const;
  std::string loginUserName() const;
  // The session manager records who is logging in; the token stays.
  void setLoginUser(const std::string& userName, const std::string& password);
  void clearLoginInfo();

  std::string appKey() const;
  std::string workPath() const;
  bool isSandboxMode() const;
  std::string sdkVersion() const;
  std::string resource() const;
  std::string chatDomain() const;
  std::string conferenceDomain() const;
  std::shared_ptr<QXDNSManager> dnsManager() const { return dnsManager_; }
  std::shared_ptr<QXDatabase> database() const { return database_; }

  // scheme "://" address of the current (or next) REST host, with
  // "/" organisation "/" application appended when asked. Empty when the
  // next host was asked for and there is none.
  std::string restBaseUrl(bool withAppKey, bool useNextHost) override;

  // The password grant, up to two attempts; 0 or an error code.
  int fetchTokenForUser(const std::string& userName, const std::string& password,
                        std::string& token);
  // fetchTokenForUser, then the token and its time go into the login record
  // and the database. One fetch runs at a time.
  int fetchToken(const std::string& userName, const std::string& password);
  // A valid token, fetched when missing, expired or asked for; after a
  // failed fetch the previous (expired or empty) token.
  std::string getToken(bool refetch);
  std::shared_ptr<QXError> getUserToken(std::string& token, bool refetch);
  // "Bearer " + getToken(refetch).
  std::string authorizationHeaderValue(bool refetch) override;
  Authorization authorization() override;
  Authorization authorizationAfterRefusal(const Authorization& refused) override;
  // Every HTTP transfer of the core runs in this scope: the core's end
  // cancels it, so no transfer holds the end to its time limit.
  std::shared_ptr<QXTransferScope> transferScope() override { return transfers_; }

  // The tail of a secret fit for a log line: "***" and its last four
  // characters (only "***" for a short one).
  static std::string maskedSecret(const std::string& secret);
  // Replaces `path` whole with `text` through a temporary file; the file is
  // 0600. False when it could not be written (the old file stays).
  static bool writePrivateFile(const std::string& path, const std::string& text);

 private:
  std::string configFilePath() const;
  void loadConfigText(const std::string& text);
  // The token-for-use steps; `code` gets the fetch result, 0 when none ran,
  // and `generation` the generation of the token returned. A refetch is
  // skipped when the generation is past `staleGeneration` (the one a refused
  // request carried; without one, the one current on entry): callers that
  // find a fetch running, or one that ended since, use its token.
  std::string tokenForUse(bool refetch, int& code, uint64_t& generation,
                          std::optional<uint64_t> staleGeneration = std::nullopt);
  int fetchTokenLocked(const std::string& userName, const std::string& password);

  ConfigMap configMap_;
  mutable std::mutex loginMutex_;
  LoginInfo loginInfo_;
  // Held for the whole of a token fetch (before loginMutex_).
  std::mutex tokenFetchMutex_;
  // Counts the tokens fetched (under loginMutex_).
  uint64_t tokenGeneration_ = 0;
  mutable std::mutex configsMutex_;
  std::shared_ptr<QXChatConfigs> configs_;
  std::shared_ptr<QXDatabase> database_;
  std::shared_ptr<QXPathUtil> pathUtil_;
  std::shared_ptr<QXDNSManager> dnsManager_;
  const std::shared_ptr<QXTransferScope> transfers_ = std::make_shared<QXTransferScope>();
};

}  // namespace quillon
