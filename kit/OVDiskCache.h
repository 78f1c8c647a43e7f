#pragma once
// Archived objects on disk under keys, kept below a size limit by deleting
// the least recently used entries.
//
// Layout: the entry of a key is <root>/XX/H where H is the MD5 of the key's
// keyed archive as 32 upper-case hex digits and XX its first two digits; the
// file holds the object's keyed archive. The file's modification time (on
// dispatch::Clock's wall time) is the entry's last use: writes and reads set
// it. Names beginning with "." and folders are not entries.
//
// Every file operation of an instance runs under its semaphore, so they never
// overlap. Each write schedules a size recount on calculationQueue (pending
// recounts are dropped for the newest); a recount that finds the total at or
// above limitOfSize trims: newest entries are kept while their running total
// stays below half the limit, the rest are deleted.
//
// File-system failures never end the app: they are reported to the error
// handler (domain "OVDiskCacheException", code errno, the system's text as
// description) and the operation goes on as far as it can. An entry that
// cannot be read back as an archive reads as missing and is deleted.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Value.h"

inline constexpr const char* kOVDiskCacheErrorDomain = "OVDiskCacheException";

class OVDiskCache {
 public:
  static constexpr int64_t kDefaultLimitOfSize = 52428800;
  using ErrorHandler = std::function<void(const ns::Error&)>;

  // The app's cache in <Caches>/OVDiskCache.
  static OVDiskCache& sharedCache();

  // `rootPath` empty: <Caches>/OVDiskCache, fixed on first use. Starts a recount.
  explicit OVDiskCache(std::string rootPath = {});
  // Drops pending recounts and waits for a running one.
  ~OVDiskCache();
  OVDiskCache(const OVDiskCache&) = delete;
  OVDiskCache& operator=(const OVDiskCache&) = delete;

  std::string rootPath() const;
  // Moves the cache to another folder (right after creation).
  void setRootPath(std::string path);
  int64_t limitOfSize() const;
  void setLimitOfSize(int64_t bytes);
  dispatch::OperationQueue& calculationQueue() { return calculationQueue_; }

  // Nullopt when the key cannot be archived.
  std::optional<std::string> filePathForKey(const ns::Value& key) const;
  // Every existing non-folder below `path` (any depth) whose name does not
  // begin with ".", as full paths.
  static std::vector<std::string> validFilePathsUnderPath(const std::string& path);

  bool hasObjectForKey(const ns::Value& key);
  // The stored object; nil when missing or unreadable.
  ns::Value objectForKey(const ns::Value& key);
  // Answers false when nothing was stored (the key or object cannot be
  // archived, or the file could not be written; the old content then stays).
  bool setObject(const ns::Value& object, const ns::Value& key);
  void removeObjectForKey(const ns::Value& key);
  // Deletes the folder when it exists and holds no entries.
  void removeDirectoryIfEmpty(const std::string& path);
  // Deletes every entry whose full path the block answers true for.
  void removeObjectsUsingBlock(const std::function<bool(const std::string& path)>& block);
  // Deletes every entry last used before the date (seconds since 1970).
  void removeObjectsByAccessedDate(double secondsSince1970);
  // The trim described above.
  void removeOldObjects();
  // Nullopt when the file does not exist (other failures are also reported).
  std::optional<ns::FileAttributes> attributesForFilePath(const std::string& path);
  // Schedules a recount (and trim when due) on calculationQueue.
  void calculateCurrentSize();

  // Called on the thread of the failing operation while the cache's
  // semaphore is held: it must not call back into the cache.
  void setErrorHandler(ErrorHandler handler);
  std::optional<ns::Error> lastError() const;

 private:
  class Hold;
  void report(const std::error_code& ec, const std::string& path);
  std::optional<ns::FileAttributes> attributesLocked(const std::string& path);
  void removeDirectoryIfEmptyLocked(const std::string& path);
  void recount();

  mutable std::mutex mu_;  // guards the fields below, not the files
  mutable std::string rootPath_;
  int64_t limitOfSize_ = kDefaultLimitOfSize;
  ErrorHandler errorHandler_;
  std::optional<ns::Error> lastError_;

  dispatch::Semaphore semaphore_{1};
  dispatch::OperationQueue calculationQueue_{"OVDiskCache.calculation"};
};
