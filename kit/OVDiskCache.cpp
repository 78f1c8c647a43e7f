/*
 * Stores archived values as files named by a hash of their key and trims them by modification
 * time. Reads and writes take a one-count semaphore for the file work, and each write that reaches
 * the disk step queues a recount, which may start a trim. A separate mutex guards the settings and
 * the last error; it is taken briefly while the semaphore may be held, never the other way round.
 * The semaphore is not re-entrant, so code that holds it must use the Locked helpers and not the
 * public methods that wait for it.
 */
#include "kit/OVDiskCache.h"

#include <algorithm>
#include <set>

#include "kit/Additions/DataAdditions.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/KeyedArchiver.h"

namespace {

bool isNoSuchFile(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory;
}

std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Holds the cache's semaphore for a scope.
class OVDiskCache::Hold {
 public:
  explicit Hold(dispatch::Semaphore& s) : s_(s) { s_.wait(); }
  ~Hold() { s_.signal(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  dispatch::Semaphore& s_;
};

// The instance is created on first use and never deleted, so its destructor does not run at
// process exit while other code may still use the cache.
OVDiskCache& OVDiskCache::sharedCache() {
  static OVDiskCache* shared = new OVDiskCache();
  return *shared;
}

OVDiskCache::OVDiskCache(std::string rootPath) : rootPath_(std::move(rootPath)) {
  calculateCurrentSize();
}

OVDiskCache::~OVDiskCache() {
  // Queued recounts capture a bare this pointer, so the running one must finish before the members
  // it uses are destroyed.
  calculationQueue_.cancelAllOperations();
  calculationQueue_.waitUntilAllOperationsAreFinished();
}

std::string OVDiskCache::rootPath() const {
  std::lock_guard lk(mu_);
  // The default is resolved lazily and then kept. Setting an empty path therefore brings the
  // default back on the next call.
  if (rootPath_.empty())
    rootPath_ = ns::AppHome::caches() + "/OVDiskCache";
  return rootPath_;
}

void OVDiskCache::setRootPath(std::string path) {
  std::lock_guard lk(mu_);
  rootPath_ = std::move(path);
}

int64_t OVDiskCache::limitOfSize() const {
  std::lock_guard lk(mu_);
  return limitOfSize_;
}

void OVDiskCache::setLimitOfSize(int64_t bytes) {
  std::lock_guard lk(mu_);
  limitOfSize_ = bytes;
}

void OVDiskCache::setErrorHandler(ErrorHandler handler) {
  std::lock_guard lk(mu_);
  errorHandler_ = std::move(handler);
}

std::optional<ns::Error> OVDiskCache::lastError() const {
  std::lock_guard lk(mu_);
  return lastError_;
}

void OVDiskCache::report(const std::error_code& ec, const std::string& path) {
  ns::Error error =
      ns::Error::withDescription(kOVDiskCacheErrorDomain, ec.value(), ec.message() + ": " + path);
  ErrorHandler handler;
  {
    std::lock_guard lk(mu_);
    lastError_ = error;
    // The handler is copied and called after mu_ is released, so a handler that reads lastError()
    // does not deadlock on that mutex.
    handler = errorHandler_;
  }
  if (handler)
    handler(error);
}

std::optional<std::string> OVDiskCache::filePathForKey(const ns::Value& key) const {
  auto archive = ns::KeyedArchiver::archivedDataWithRootObject(key);
  if (!archive || archive->empty())
    return std::nullopt;
  // Hashing the archive gives any archivable key a fixed-length file name. A hash starting with 3F
  // lands in the folder 3F, which spreads entries over at most 256 folders.
  const std::string hash = ov::data::MD5String(*archive);
  return rootPath() + "/" + hash.substr(0, 2) + "/" + hash;
}

std::vector<std::string> OVDiskCache::validFilePathsUnderPath(const std::string& path) {
  std::vector<std::string> out;
  auto subpaths = ns::FileManager::subpathsOfDirectory(path);
  if (!subpaths)
    return out;
  for (const auto& rel : *subpaths) {
    std::string full = path + "/" + rel;
    bool isDir = false;
    // The rfind call with position 0 tests only for a leading dot, so "3F/.tmp" is skipped while
    // "3F/a.b" is kept.
    if (!ns::FileManager::exists(full, &isDir) || isDir || nameOf(rel).rfind('.', 0) == 0)
      continue;
    out.push_back(std::move(full));
  }
  return out;
}

std::optional<ns::FileAttributes> OVDiskCache::attributesLocked(const std::string& path) {
  std::error_code ec;
  auto attrs = ns::FileManager::attributes(path, &ec);
  // A missing file is an ordinary miss and is not reported.
  if (!attrs && !isNoSuchFile(ec))
    report(ec, path);
  return attrs;
}

std::optional<ns::FileAttributes> OVDiskCache::attributesForFilePath(const std::string& path) {
  return attributesLocked(path);
}

bool OVDiskCache::hasObjectForKey(const ns::Value& key) {
  Hold hold(semaphore_);
  auto path = filePathForKey(key);
  return path && ns::FileManager::exists(*path);
}

ns::Value OVDiskCache::objectForKey(const ns::Value& key) {
  // This check takes and releases the semaphore itself, so it has to come before the Hold below.
  // The file may disappear in between, which the read further down treats as a plain miss.
  if (!hasObjectForKey(key))
    return ns::Value();
  Hold hold(semaphore_);
  auto path = filePathForKey(key);
  if (!path)
    return ns::Value();
  // The time is refreshed before reading because trimming orders entries by it. A failure here is
  // reported but does not stop the read.
  if (attributesLocked(*path)) {
    std::error_code ec;
    if (!ns::FileManager::setModificationDate(*path, dispatch::Clock::wallSeconds(), &ec))
      report(ec, *path);
  }
  std::error_code ec;
  auto bytes = ns::FileManager::read(*path, &ec);
  if (!bytes) {
    if (!isNoSuchFile(ec))
      report(ec, *path);
    return ns::Value();
  }
  if (bytes->empty())
    return ns::Value();
  auto object = ns::KeyedArchiver::unarchiveObject(*bytes);
  if (!object) {
    // A damaged entry is as good as missing; drop it so it stops costing space.
    std::error_code rm;
    if (!ns::FileManager::remove(*path, &rm))
      report(rm, *path);
    removeDirectoryIfEmptyLocked(folderOf(*path));
    return ns::Value();
  }
  return *object;
}

bool OVDiskCache::setObject(const ns::Value& object, const ns::Value& key) {
  // The object is archived before the semaphore is taken, so a large object does not block other
  // operations meanwhile.
  auto archive = ns::KeyedArchiver::archivedDataWithRootObject(object);
  if (!archive)
    return false;
  Hold hold(semaphore_);
  auto path = filePathForKey(key);
  if (!path)
    return false;
  std::error_code ec;
  const std::string folder = folderOf(*path);
  if (!ns::FileManager::isDirectory(folder) &&
      !ns::FileManager::createDirectory(folder, true, 0700, &ec)) {
    report(ec, folder);
    return false;
  }
  bool written = ns::FileManager::writeAtomically(*path, *archive, 0600, &ec);
  if (written)
    ns::FileManager::setModificationDate(*path, dispatch::Clock::wallSeconds());
  else
    report(ec, *path);
  // This only queues work. The recount needs the semaphore held here, so it cannot count until
  // this method returns.
  calculateCurrentSize();
  return written;
}

void OVDiskCache::removeObjectForKey(const ns::Value& key) {
  Hold hold(semaphore_);
  auto path = filePathForKey(key);
  if (!path || !ns::FileManager::exists(*path))
    return;
  std::error_code ec;
  if (!ns::FileManager::remove(*path, &ec))
    report(ec, *path);
  removeDirectoryIfEmptyLocked(folderOf(*path));
}

void OVDiskCache::removeDirectoryIfEmptyLocked(const std::string& path) {
  if (!ns::FileManager::isDirectory(path) || !validFilePathsUnderPath(path).empty())
    return;
  std::error_code ec;
  if (!ns::FileManager::remove(path, &ec))
    report(ec, path);
}

void OVDiskCache::removeDirectoryIfEmpty(const std::string& path) {
  removeDirectoryIfEmptyLocked(path);
}

void OVDiskCache::removeObjectsUsingBlock(
    const std::function<bool(const std::string& path)>& block) {
  Hold hold(semaphore_);
  // The paths are listed before anything is deleted, so removals do not disturb the loop. The
  // block runs with the semaphore held and must not call methods that wait for it.
  for (const auto& path : validFilePathsUnderPath(rootPath())) {
    if (!block(path))
      continue;
    std::error_code ec;
    // A file that is already gone counts as removed, so its folder is still checked for emptiness.
    if (!ns::FileManager::remove(path, &ec) && !isNoSuchFile(ec)) {
      report(ec, path);
      continue;
    }
    removeDirectoryIfEmptyLocked(folderOf(path));
  }
}

void OVDiskCache::removeObjectsByAccessedDate(double secondsSince1970) {
  removeObjectsUsingBlock([secondsSince1970](const std::string& path) {
    auto attrs = ns::FileManager::attributes(path);
    // An entry dated exactly at the limit stays, as does one whose attributes cannot be read.
    return attrs && attrs->modificationDate < secondsSince1970;
  });
}

void OVDiskCache::removeOldObjects() {
  struct Entry {
    std::string path;
    ns::FileAttributes attrs;
  };
  std::set<std::string> doomed;
  {
    Hold hold(semaphore_);
    std::vector<Entry> entries;
    for (auto& path : validFilePathsUnderPath(rootPath()))
      if (auto attrs = attributesLocked(path))
        entries.push_back({std::move(path), *attrs});
    // Newest entries come first, and equal times fall back to the path so that the order is fixed.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      if (a.attrs.modificationDate != b.attrs.modificationDate)
        return a.attrs.modificationDate > b.attrs.modificationDate;
      return a.path < b.path;
    });
    // With a limit of 100, half is 50. Sizes 20, 20, 10 and 5, newest first, give totals 20, 40,
    // 50 and 55, so the last two are deleted. A limit of zero or less makes half 0 and dooms every
    // entry.
    const uint64_t half = static_cast<uint64_t>(std::max<int64_t>(limitOfSize(), 0) / 2);
    uint64_t total = 0;
    bool over = false;
    for (const auto& e : entries) {
      total += e.attrs.size;
      over = over || total >= half;
      if (over)
        doomed.insert(e.path);
    }
  }
  // Entries written between choosing and deleting are not on the list.
  if (!doomed.empty())
    removeObjectsUsingBlock([&](const std::string& path) { return doomed.count(path) > 0; });
}

void OVDiskCache::calculateCurrentSize() {
  calculationQueue_.cancelAllOperations();
  calculationQueue_.addOperationWithBlock([this] { recount(); });
}

void OVDiskCache::recount() {
  uint64_t total = 0;
  {
    // The hold ends with this block because removeOldObjects waits for the semaphore itself and
    // would otherwise deadlock.
    Hold hold(semaphore_);
    for (const auto& path : validFilePathsUnderPath(rootPath()))
      if (auto attrs = ns::FileManager::attributes(path))
        total += attrs->size;
  }
  if (static_cast<int64_t>(total) >= limitOfSize())
    removeOldObjects();
}
