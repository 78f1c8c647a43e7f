/*
 * Wraps a core file body and passes its properties straight through, except for the local path,
 * which is kept in a member and served by cachedPath and setCachedPath under one lock. Those two
 * helpers take the core's reading and writing as callbacks, so other cached paths can share the
 * same lock and rules. Without a core body the getters answer an empty text, 0 or pending.
 */
#include "im/client/QXFileMessageBody.h"

#include "im/client/QXStringUtil.h"
#include "im/storage/QXMessageBody.h"
#include "platform/foundation/FileManager.h"

using CoreFile = quillon::QXFileMessageBody;

QXFileMessageBody::QXFileMessageBody(std::shared_ptr<CoreFile> coreBody)
    : QXMessageBody(std::move(coreBody)) {
  // Called for its effect: the cache is filled, and a re-rooted path written back to the core,
  // before the wrapper is handed to anyone.
  localPath();
}

std::shared_ptr<QXFileMessageBody> QXFileMessageBody::initWithCoreBodyPtr(
    std::shared_ptr<CoreFile> coreBody) {
  return std::make_shared<QXFileMessageBody>(std::move(coreBody));
}

std::shared_ptr<QXFileMessageBody> QXFileMessageBody::initWithLocalPath(
    const std::string& localPath,
    const std::string& displayName) {
  auto body = initWithCoreBodyPtr(std::make_shared<CoreFile>(localPath));
  body->setDisplayName(displayName);
  return body;
}

std::shared_ptr<QXFileMessageBody> QXFileMessageBody::initWithData(const ns::Data& data,
                                                                   const std::string& displayName) {
  return initWithLocalPath(writeToChatBuffer(data, displayName), displayName);
}

std::shared_ptr<CoreFile> QXFileMessageBody::coreBody() const {
  return corePtr<CoreFile>();
}

std::string QXFileMessageBody::writeToChatBuffer(const ns::Data& data,
                                                 const std::string& displayName) {
  if (data.empty())
    return "";
  const std::string extension = ns::pathExtension(displayName);
  // A display name of report.pdf gives the suffix ".pdf"; a name without an extension gives no
  // suffix rather than a lone dot.
  std::string path = QXStringUtil::cacheFilePath(false, extension.empty() ? "" : "." + extension);
  if (!path.empty())
    ns::FileManager::writeAtomically(path, data, 0600);
  return path;
}

std::string QXFileMessageBody::cachedPath(std::string& cache,
                                          const PathReader& read,
                                          const PathWriter& write) const {
  // The lock is held while both callbacks run, and std::mutex is not recursive, so a callback must
  // not call localPath or setLocalPath on this wrapper.
  std::lock_guard lk(pathsMutex_);
  // Empty stands for not filled yet. While the result stays empty, each call asks the core again.
  if (cache.empty()) {
    const std::string corePath = read();
    cache = QXStringUtil::resetLocalPath(corePath);
    if (cache != corePath)
      write(cache);
  }
  return cache;
}

void QXFileMessageBody::setCachedPath(std::string& cache,
                                      const std::string& path,
                                      const PathWriter& write) {
  std::lock_guard lk(pathsMutex_);
  if (path == cache)
    return;
  // The core is written before the cache, so if write throws, the cache keeps the old path.
  write(path);
  cache = path;
}

std::string QXFileMessageBody::displayName() const {
  auto* body = core<CoreFile>();
  return body ? QXStringUtil::stdToNSString(body->displayName()) : std::string();
}

void QXFileMessageBody::setDisplayName(const std::string& displayName) {
  if (auto* body = core<CoreFile>())
    body->setDisplayName(displayName);
}

std::string QXFileMessageBody::localPath() const {
  auto* body = core<CoreFile>();
  return cachedPath(
      localPath_, [body] { return body ? body->localPath() : std::string(); },
      [body](const std::string& path) {
        if (body)
          body->setLocalPath(path);
      });
}

void QXFileMessageBody::setLocalPath(const std::string& localPath) {
  auto* body = core<CoreFile>();
  setCachedPath(localPath_, localPath, [body](const std::string& path) {
    if (body)
      body->setLocalPath(path);
  });
}

std::string QXFileMessageBody::remotePath() const {
  auto* body = core<CoreFile>();
  return body ? QXStringUtil::stdToNSString(body->remotePath()) : std::string();
}

void QXFileMessageBody::setRemotePath(const std::string& remotePath) {
  if (auto* body = core<CoreFile>())
    body->setRemotePath(remotePath);
}

std::string QXFileMessageBody::secretKey() const {
  auto* body = core<CoreFile>();
  return body ? QXStringUtil::stdToNSString(body->secretKey()) : std::string();
}

void QXFileMessageBody::setSecretKey(const std::string& secretKey) {
  if (auto* body = core<CoreFile>())
    body->setSecretKey(secretKey);
}

int64_t QXFileMessageBody::fileLength() const {
  auto* body = core<CoreFile>();
  return body ? body->fileLength() : 0;
}

void QXFileMessageBody::setFileLength(int64_t fileLength) {
  if (auto* body = core<CoreFile>())
    body->setFileLength(fileLength);
}

int32_t QXFileMessageBody::downloadStatus() const {
  auto* body = core<CoreFile>();
  // Pending has to be named here: a plain 0 would read as downloading.
  return body ? static_cast<int32_t>(body->downloadStatus()) : QXDownloadStatusPending;
}

void QXFileMessageBody::setDownloadStatus(int32_t status) {
  if (auto* body = core<CoreFile>())
    body->setDownloadStatus(static_cast<CoreFile::DownloadStatus>(status));
}
