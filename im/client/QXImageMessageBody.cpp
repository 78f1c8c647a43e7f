/*
 * Builds the app's image bodies and carries their size and thumbnail fields to and from a core
 * image body. The factories feed one another: data is first written to the chat buffer, the
 * resulting path goes to the path factory, and that one wraps a new core body. The accessors fetch
 * the core body on every call; without one, getters give an empty value and setters do nothing.
 * The compression ratio alone stays in the wrapper, so another wrapper of the same core body does
 * not see it.
 */
#include "im/client/QXImageMessageBody.h"

#include "im/client/QXStringUtil.h"
#include "im/storage/QXMessageBody.h"
#include "platform/foundation/FileManager.h"

using CoreImage = quillon::QXImageMessageBody;

using CoreSize = quillon::QXMessageBody::Size;

QXImageMessageBody::QXImageMessageBody(std::shared_ptr<CoreImage> coreBody)
    : QXThumbnailBody(std::move(coreBody)) {}

std::shared_ptr<QXImageMessageBody> QXImageMessageBody::initWithCoreBodyPtr(
    std::shared_ptr<CoreImage> coreBody) {
  return std::make_shared<QXImageMessageBody>(std::move(coreBody));
}

std::shared_ptr<QXImageMessageBody> QXImageMessageBody::initWithLocalPath(
    const std::string& localPath,
    const std::string& displayName) {
  auto body = initWithCoreBodyPtr(std::make_shared<CoreImage>());
  body->setLocalPath(localPath);
  if (!displayName.empty())
    body->setDisplayName(displayName);
  return body;
}

std::shared_ptr<QXImageMessageBody> QXImageMessageBody::initWithData(
    const ns::Data& data,
    const std::string& displayName) {
  return initWithLocalPath(writeToChatBuffer(data, displayName), displayName);
}

std::shared_ptr<QXImageMessageBody> QXImageMessageBody::initWithDataThumbnailData(
    const ns::Data& data,
    const ns::Data& thumbnailData) {
  auto body = initWithLocalPath(writeToChatBuffer(data, ""), "");
  const std::string thumbnailPath = QXStringUtil::cacheFilePath(true);
  // The thumbnail is written before its path is handed to the body; mode 0600 leaves the file
  // readable and writable by its owner only.
  if (!thumbnailPath.empty() && !thumbnailData.empty())
    ns::FileManager::writeAtomically(thumbnailPath, thumbnailData, 0600);
  body->setThumbnailLocalPath(thumbnailPath);
  return body;
}

std::shared_ptr<CoreImage> QXImageMessageBody::coreBody() const {
  return corePtr<CoreImage>();
}

ui::Size QXImageMessageBody::size() const {
  auto* body = core<CoreImage>();
  return body ? sizeFromCore(body->size()) : ui::Size{};
}

void QXImageMessageBody::setSize(ui::Size size) {
  if (auto* body = core<CoreImage>())
    body->setSize(sizeToCore<CoreSize>(size));
}

double QXImageMessageBody::compressRatio() const {
  // Limits apply on reading: 1.5 reads 1.0, -2 reads 0.6 and 0.8 reads 0.8.
  // QXImageUtil::compressImage takes only ratios below 1, so a reading of 1.0 makes it return
  // false.
  if (compressRatio_ > 1)
    return 1.0;
  if (compressRatio_ <= 0)
    return kDefaultCompressRatio;
  return compressRatio_;
}

std::string QXImageMessageBody::thumbnailDisplayName() const {
  auto* body = core<CoreImage>();
  return body ? QXStringUtil::stdToNSString(body->thumbnailDisplayName()) : std::string();
}

void QXImageMessageBody::setThumbnailDisplayName(const std::string& name) {
  if (auto* body = core<CoreImage>())
    body->setThumbnailDisplayName(name);
}

int64_t QXImageMessageBody::thumbnailFileLength() const {
  auto* body = core<CoreImage>();
  return body ? body->thumbnailFileLength() : 0;
}

void QXImageMessageBody::setThumbnailFileLength(int64_t length) {
  if (auto* body = core<CoreImage>())
    body->setThumbnailFileLength(length);
}
