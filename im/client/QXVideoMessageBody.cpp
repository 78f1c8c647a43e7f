/*
 * Builds video bodies and takes a thumbnail from the movie while doing so. Data is first written
 * to a file and then handled as a local path, so both ways share one construction. The thumbnail
 * file is made before the frame is read, and its path goes to the body last.
 */
#include "im/client/QXVideoMessageBody.h"

#include "im/client/QXStringUtil.h"
#include "im/storage/QXMessageBody.h"
#include "platform/av/AssetImageGenerator.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Image.h"

using CoreVideo = quillon::QXVideoMessageBody;

namespace {

// Writes the movie's upright frame at 1 s to `thumbnailPath`; nothing when
// the movie gives none.
void writeThumbnail(const std::string& moviePath, const std::string& thumbnailPath) {
  av::AssetImageGenerator generator(av::URLAsset::assetWithPath(moviePath));
  // Turns the frame as the track's own transform says; without it a movie recorded sideways would
  // give a sideways picture.
  generator.setAppliesPreferredTrackTransform(true);
  generator.setApertureMode(av::AssetImageGenerator::ApertureMode::EncodedPixels);
  auto frame = generator.copyCGImageAtTime(av::Time::make(QXVideoMessageBody::kThumbnailTimeValue,
                                                          QXVideoMessageBody::kThumbnailTimescale));
  // A call that succeeds without a frame counts as none too, and the file at the path stays as it
  // was.
  if (!frame.ok() || !frame.value())
    return;
  if (auto jpeg = frame.value()->jpegData(QXVideoMessageBody::kThumbnailJpegQuality))
    ns::FileManager::writeAtomically(thumbnailPath, *jpeg, 0600);
}

}  // namespace

QXVideoMessageBody::QXVideoMessageBody(std::shared_ptr<CoreVideo> coreBody)
    : QXThumbnailBody(std::move(coreBody)) {}

std::shared_ptr<QXVideoMessageBody> QXVideoMessageBody::initWithCoreBodyPtr(
    std::shared_ptr<CoreVideo> coreBody) {
  return std::make_shared<QXVideoMessageBody>(std::move(coreBody));
}

std::shared_ptr<QXVideoMessageBody> QXVideoMessageBody::initWithLocalPath(
    const std::string& localPath,
    const std::string& displayName) {
  // Starts from an empty core body; path and name then go through the wrapper's setters.
  auto body = initWithCoreBodyPtr(std::make_shared<CoreVideo>());
  body->setLocalPath(localPath);
  body->setDisplayName(displayName);
  const std::string thumbnailPath = QXStringUtil::cacheFilePath(true);
  // cacheFilePath gives "" when it could make no file; the body then gets an empty thumbnail path
  // but is still returned.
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
