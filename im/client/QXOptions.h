#pragma once
// The options the app initialises the IM client with: the app key, the flags
// the core's configuration takes over, the log level, the push certificate
// name, the auto-login switch (persisted across launches), the work folder
// and the servers of a private deployment. Setters marked "live" also change
// the running core once the client has handed over its configs
// (setClientConfigs). Thread-safe.
//
// The stored login: "qxUsername" and "qxAutoLogin" in user defaults, the
// password in the keychain (never in user defaults; one left there by an
// older install is moved into the keychain when the options are made).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace quillon {
class QXChatConfigs;
}

// Name of the work folder under Documents, and the extended attribute that
// keeps it out of backups (set to the single byte 1).
inline constexpr const char* kQXWorkFolderName = "TamariskoSDK";
inline constexpr const char* kQXBackupExclusionAttribute = "com.apple.MobileBackup";

// User-defaults keys of the client.
inline constexpr const char* kQXUsernameKey = "qxUsername";
inline constexpr const char* kQXPasswordKey = "qxPassword";  // read only to move it away
inline constexpr const char* kQXAutoLoginKey = "qxAutoLogin";
inline constexpr const char* kQXDeviceTokenKey = "qxDeviceToken";
inline constexpr const char* kQXRegistedDeviceTokenKey = "qxRegistedDeviceToken";
// Where the stored password lives in the keychain.
inline constexpr const char* kQXPasswordKeychainService = "QXClient";
inline constexpr const char* kQXPasswordKeychainAccount = "qxPassword";

class QXOptions {
 public:
  // The one options object of the process: made by the first call with a
  // non-empty key, returned by every later call (its key stays the first).
  // nullptr for an empty key.
  static std::shared_ptr<QXOptions> optionsWithAppkey(const std::string& appkey);
  // Tests: forgets the process's options object.
  static void resetForTesting();

  // Defaults; takes over the previous version's settings file, moves a
  // password left in user defaults into the keychain and reads the stored
  // auto-login switch. Use optionsWithAppkey() in the app.
  QXOptions();
  void setupAppkey(const std::string& appkey);
  std::string appkey() const;

  bool enableConsoleLog() const;
  void setEnableConsoleLog(bool on);  // live
  int32_t logLevel() const;
  void setLogLevel(int32_t level);  // live: the level of the core log
  bool usingHttps() const;
  void setUsingHttps(bool on);  // live
  bool isSandboxMode() const;
  void setIsSandboxMode(bool on);
  // Default true, then the stored "qxAutoLogin". Setting it stores it; false
  // also forgets the stored login (user name and password).
  bool isAutoLogin() const;
  void setIsAutoLogin(bool on);
  bool isDeleteMessagesWhenExitGroup() const;
  void setIsDeleteMessagesWhenExitGroup(bool on);  // live
  bool isDeleteMessagesWhenExitChatRoom() const;
  void setIsDeleteMessagesWhenExitChatRoom(bool on);  // live
  bool isChatroomOwnerLeaveAllowed() const;
  void setIsChatroomOwnerLeaveAllowed(bool on);  // live
  bool isAutoAcceptGroupInvitation() const;
  void setIsAutoAcceptGroupInvitation(bool on);  // live
  bool isAutoAcceptFriendInvitation() const;
  void setIsAutoAcceptFriendInvitation(bool on);  // live
  bool enableDeliveryAck() const;
  void setEnableDeliveryAck(bool on);  // live
  bool sortMessageByServerTime() const;
  void setSortMessageByServerTime(bool on);  // live
  std::string apnsCertName() const;
  void setApnsCertName(const std::string& name);

  // Private deployment: with enableDnsConfig false the core takes its hosts
  // from the three values below instead of the server list.
  bool enableDnsConfig() const;
  void setEnableDnsConfig(bool on);
  int32_t chatPort() const;
  void setChatPort(int32_t port);
  std::string chatServer() const;
  void setChatServer(const std::string& host);
  std::string restServer() const;
  void setRestServer(const std::string& host);
  // Where the core downloads its server list (default: the product's
  // address; must be https, or http on a loopback host).
  std::string serverListUrl() const;
  void setServerListUrl(const std::string& url);

  // The client's work folder. Unless set, the first read makes it:
  // Documents + "/TamariskoSDK", created with its parents (0700) and kept out
  // of backups.
  std::string workPath() const;
  void setWorkPath(const std::string& path);
  // The folder the first read of workPath() makes (and makes it).
  static std::string defaultWorkPath();

  // The running core's configs (set by the client after it made the core).
  std::shared_ptr<quillon::QXChatConfigs> clientConfigs() const;
  void setClientConfigs(std::shared_ptr<quillon::QXChatConfigs> configs);
  // Copies every option the configs take into `configs` (at set-up).
  void applyTo(quillon::QXChatConfigs& configs) const;

  // The stored login: the user name from user defaults, the password from
  // the keychain ("" when missing).
  static std::string storedUsername();
  static std::string storedPassword();
  static void storeLogin(const std::string& username, const std::string& password);
  static void removeStoredLogin();

  // Moves the auto-login settings of the previous version of the client
  // (Library/quillonDB/quillonConfig.plist) into the stored login, then
  // deletes that file; one that does not read as a dictionary stays and
  // changes nothing. Run by the constructor.
  void configMigrationTo3();

 private:
  // Writes one live flag into the configs when they are set.
  template <class F>
  void setLive(bool& field, bool on, F member);

  mutable std::mutex mu_;
  std::string appkey_;
  bool enableConsoleLog_ = false;
  int32_t logLevel_ = 0;
  bool usingHttps_ = true;
  bool isSandboxMode_ = false;
  bool isAutoLogin_ = true;
  bool isDeleteMessagesWhenExitGroup_ = true;
  bool isDeleteMessagesWhenExitChatRoom_ = true;
  bool isChatroomOwnerLeaveAllowed_ = true;
  bool isAutoAcceptGroupInvitation_ = true;
  bool isAutoAcceptFriendInvitation_ = false;
  bool enableDeliveryAck_ = false;
  bool sortByServerTime_ = false;
  std::string apnsCertName_;
  bool enableDnsConfig_ = true;
  int32_t chatPort_ = -1;
  std::string chatServer_;
  std::string restServer_;
  std::string serverListUrl_;
  std::shared_ptr<quillon::QXChatConfigs> clientConfigs_;
  mutable std::mutex workPathMu_;
  mutable std::string workPath_;
};
