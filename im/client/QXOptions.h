#pragma once
// The options the app initialises the IM client with.

#include <memory>
#include <mutex>
#include <string>

// Name of the work folder under Documents, and the extended attribute that
// keeps it out of backups (set to the single byte 1).
inline constexpr const char* kQXWorkFolderName = "TamariskoSDK";
inline constexpr const char* kQXBackupExclusionAttribute = "com.apple.MobileBackup";

class QXOptions {
 public:
  // Options for an app key of the form "<organisation>#<app>".
  static std::shared_ptr<QXOptions> optionsWithAppkey(const std::string& appkey);

  const std::string& appkey() const { return appkey_; }
  const std::string& apnsCertName() const { return apnsCertName_; }
  void setApnsCertName(const std::string& name) { apnsCertName_ = name; }
  bool sortMessageByServerTime() const { return sortMessageByServerTime_; }
  void setSortMessageByServerTime(bool on) { sortMessageByServerTime_ = on; }

  // The client's work folder. Unless set, the first read makes it:
  // Documents + "/TamariskoSDK", created with its parents (0700) and kept out
  // of backups.
  std::string workPath() const;
  void setWorkPath(const std::string& path);
  // The folder the first read of workPath() makes (and makes it).
  static std::string defaultWorkPath();

 private:
  std::string appkey_;
  std::string apnsCertName_;
  bool sortMessageByServerTime_ = false;
  mutable std::mutex workPathMu_;
  mutable std::string workPath_;
};
