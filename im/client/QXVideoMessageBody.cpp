#include "im/client/QXVideoMessageBody.h"

#include "im/client/QXStringUtil.h"
#include "im/storage/QXMessageBody.h"
#include "platform/av/AssetImageGenerator.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Image.h"

using CoreVideo = quillon::QXVideoMessageBody;
using CoreSize = quillon::QXMessageBody::Size;

namespace {

// Writes the movie's upright frame at 1 s to `thumbnailPath`; nothing when
// the movie gives none.
void writeThumbnail(const std::string& moviePath, const std::string& thumbnailPath) {
  av::AssetImageGenerator generator(av::URLAsset::assetWithPath(moviePath));
  generator.setAppliesPreferredTrackTransform(true);
  generator.setApertureMode(av::AssetImageGenerator::ApertureMode::EncodedPixels);
  auto frame = generator.copyCGImageAtTime(av::Time::make(QXVideoMessageBody::kThumbnailTimeValue,
                                                          QXVideoMessageBody::kThumbnailTimescale));
  if (!frame.ok() || !frame.value())
    return;
  if (auto jpeg = frame.value()->jpegData(QXVideoMessageBody::kThumbnailJpegQuality))
    ns::FileManager::writeAtomically(thumbnailPath, *jpeg, 0600);
}

}  // namespace

QXVideoMessageBody::QXVideoMessageBody(std::shared_ptr<CoreVideo> coreBody)
    : QXFileMessageBody(std::move(coreBody)) {
  thumbnailLocalPath();
}

std::shared_ptr<QXVideoMessageBody> QXVideoMessageBody::initWithCoreBodyPtr(
    std::shared_ptr<CoreVideo> coreBody) {
  return std::make_shared<QXVideoMessageBody>(std::move(coreBody));
}

std::shared_ptr<QXVideoMessageBody> QXVideoMessageBody::initWithLocalPath(
    const std::string& localPath,
    const std::string& displayName) {
  auto body = initWithCoreBodyPtr(std::make_shared<CoreVideo>());
  body->setLocalPath(localPath);
  body->setDisplayName(displayName);
  const std::string thumbnailPath = QXStringUtil::cacheFilePath(true);
  if (!localPath.empty() && !thumbnailPath.empty())
    writeThumbnail(localPath, thumbnailPath);
  body->setThumbnailLocalPath(thumbnailPath);
  return body;
}

std::shared_ptr<QXVideoMessageBody> QXVideoMessageBody::initWithData(
    const ns::Data& data,
    const std::string& displayName) {
  return initWithLocalPath(writeToChatBuffer(data, displayName), displayName);
}

std::shared_ptr<CoreVideo> QXVideoMessageBody::coreBody() const {
  return corePtr<CoreVideo>();
}

int32_t QXVideoMessageBody::duration() const {
  auto* body = core<CoreVideo>();
  return body ? body->duration() : 0;
}

void QXVideoMessageBody::setDuration(int32_t seconds) {
  if (auto* body = core<CoreVideo>())
    body->setDuration(seconds);
}

std::string QXVideoMessageBody::thumbnailLocalPath() const {
  auto* body = core<CoreVideo>();
  if (!body)
    return thumbnailLocalPath_;
  return cachedPath(thumbnailLocalPath_, body->thumbnailLocalPath(),
                    [body](const std::string& path) { body->setThumbnailLocalPath(path); });
}

void QXVideoMessageBody::setThumbnailLocalPath(const std::string& path) {
  auto* body = core<CoreVideo>();
  setCachedPath(thumbnailLocalPath_, path, [body](const std::string& value) {
    if (body)
      body->setThumbnailLocalPath(value);
  });
}

std::string QXVideoMessageBody::thumbnailRemotePath() const {
  auto* body = core<CoreVideo>();
  return body ? QXStringUtil::stdToNSString(body->thumbnailRemotePath()) : std::string();
}

void QXVideoMessageBody::setThumbnailRemotePath(const std::string& path) {
  if (auto* body = core<CoreVideo>())
    body->setThumbnailRemotePath(path);
}

std::string QXVideoMessageBody::thumbnailSecretKey() const {
  auto* body = core<CoreVideo>();
  return body ? QXStringUtil::stdToNSString(body->thumbnailSecretKey()) : std::string();
}

void QXVideoMessageBody::setThumbnailSecretKey(const std::string& key) {
  if (auto* body = core<CoreVideo>())
    body->setThumbnailSecretKey(key);
}

ui::Size QXVideoMessageBody::thumbnailSize() const {
  auto* body = core<CoreVideo>();
  return body ? sizeFromCore(body->thumbnailSize()) : ui::Size{};
}

void QXVideoMessageBody::setThumbnailSize(ui::Size size) {
  if (auto* body = core<CoreVideo>())
    body->setThumbnailSize(sizeToCore<CoreSize>(size));
}

int32_t QXVideoMessageBody::thumbnailDownloadStatus() const {
  auto* body = core<CoreVideo>();
  return body ? static_cast<int32_t>(body->thumbnailDownloadStatus()) : QXDownloadStatusPending;
}

void QXVideoMessageBody::setThumbnailDownloadStatus(int32_t status) {
  if (auto* body = core<CoreVideo>())
    body->setThumbnailDownloadStatus(static_cast<CoreVideo::DownloadStatus>(status));
}
