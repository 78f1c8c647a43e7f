/*
 * Reads and writes the thumbnail fields on the core body, for image and video alike. The local
 * path alone has a cached copy, kept by cachedPath and setCachedPath, which get small functions to
 * reach the core. Without a core body the getters give an empty value or the pending status, and
 * the other setters do nothing.
 */
#include "im/client/QXThumbnailBody.h"

#include "im/client/QXStringUtil.h"
#include "im/storage/QXMessageBody.h"

using CoreSize = quillon::QXMessageBody::Size;

template <class Core>
QXThumbnailBody<Core>::QXThumbnailBody(std::shared_ptr<Core> coreBody)
    : QXFileMessageBody(std::move(coreBody)) {
  // Called for its effect on the cache; the result is dropped.
  thumbnailLocalPath();
}

template <class Core>
std::string QXThumbnailBody<Core>::thumbnailLocalPath() const {
  auto* body = core<Core>();
  // The second function lets cachedPath write a path to the core even during a read. Both
  // functions test the core body themselves, as it may be missing.
  return cachedPath(
      thumbnailLocalPath_, [body] { return body ? body->thumbnailLocalPath() : std::string(); },
      [body](const std::string& path) {
        if (body)
          body->setThumbnailLocalPath(path);
      });
}

template <class Core>
void QXThumbnailBody<Core>::setThumbnailLocalPath(const std::string& path) {
  auto* body = core<Core>();
  setCachedPath(thumbnailLocalPath_, path, [body](const std::string& value) {
    if (body)
      body->setThumbnailLocalPath(value);
  });
}

template <class Core>
std::string QXThumbnailBody<Core>::thumbnailRemotePath() const {
  auto* body = core<Core>();
  return body ? QXStringUtil::stdToNSString(body->thumbnailRemotePath()) : std::string();
}

template <class Core>
void QXThumbnailBody<Core>::setThumbnailRemotePath(const std::string& path) {
  if (auto* body = core<Core>())
    body->setThumbnailRemotePath(path);
}

template <class Core>
std::string QXThumbnailBody<Core>::thumbnailSecretKey() const {
  auto* body = core<Core>();
  return body ? QXStringUtil::stdToNSString(body->thumbnailSecretKey()) : std::string();
}

template <class Core>
void QXThumbnailBody<Core>::setThumbnailSecretKey(const std::string& key) {
  if (auto* body = core<Core>())
    body->setThumbnailSecretKey(key);
}

template <class Core>
ui::Size QXThumbnailBody<Core>::thumbnailSize() const {
  auto* body = core<Core>();
  return body ? sizeFromCore(body->thumbnailSize()) : ui::Size{};
}

template <class Core>
void QXThumbnailBody<Core>::setThumbnailSize(ui::Size size) {
  if (auto* body = core<Core>())
    body->setThumbnailSize(sizeToCore<CoreSize>(size));
}

template <class Core>
int32_t QXThumbnailBody<Core>::thumbnailDownloadStatus() const {
  auto* body = core<Core>();
  return body ? static_cast<int32_t>(body->thumbnailDownloadStatus()) : QXDownloadStatusPending;
}

template <class Core>
void QXThumbnailBody<Core>::setThumbnailDownloadStatus(int32_t status) {
  // The number is cast as it is to the enum of the core type, so the caller must pass one of its
  // values.
  if (auto* body = core<Core>())
    body->setThumbnailDownloadStatus(static_cast<typename Core::DownloadStatus>(status));
}

// The definitions above are not in the header, so a further core type needs its own line here, or
// its users do not link.
template class QXThumbnailBody<quillon::QXImageMessageBody>;
template class QXThumbnailBody<quillon::QXVideoMessageBody>;
