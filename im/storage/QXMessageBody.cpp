#include "im/storage/QXMessageBody.h"

#include "im/runtime/QXUtils.h"
#include "im/storage/QXMessageBodyPrivate.h"

namespace quillon {

QXMessageBody::QXMessageBody(BodyType type) : type_(type) {}

QXMessageBody::~QXMessageBody() = default;

void QXMessageBody::setCodec(std::unique_ptr<QXMessageBodyPrivate> codec) {
  codec_ = std::move(codec);
}

QXTextMessageBody::QXTextMessageBody(const std::string& text) : QXMessageBody(TEXT), text_(text) {
  setCodec(std::make_unique<QXTextMessageBodyPrivate>(this));
}

QXCmdMessageBody::QXCmdMessageBody() : QXMessageBody(COMMAND) {
  setCodec(std::make_unique<QXCmdMessageBodyPrivate>(this));
}

QXCmdMessageBody::QXCmdMessageBody(const std::string& action) : QXCmdMessageBody() {
  action_ = action;
}

QXLocationMessageBody::QXLocationMessageBody() : QXLocationMessageBody(-999.0, -999.0, "") {}

QXLocationMessageBody::QXLocationMessageBody(double latitude,
                                             double longitude,
                                             const std::string& address)
    : QXMessageBody(LOCATION), latitude_(latitude), longitude_(longitude), address_(address) {
  setCodec(std::make_unique<QXLocationMessageBodyPrivate>(this));
}

QXFileMessageBody::QXFileMessageBody(BodyType type) : QXMessageBody(type) {
  setCodec(std::make_unique<QXFileMessageBodyPrivate>(this));
}

QXFileMessageBody::QXFileMessageBody(const std::string& localPath, BodyType type)
    : QXFileMessageBody(type) {
  displayName_ = fileNameOfPath(localPath);
  localPath_ = localPath;
  fileLength_ = static_cast<int64_t>(fileSize(localPath));
  downloadStatus_ = SUCCEEDED;
}

void QXFileMessageBody::setDownloadStatus(DownloadStatus status) {
  if (status == SUCCEEDED && fileLength_ <= 0)
    fileLength_ = static_cast<int64_t>(fileSize(localPath_));
  downloadStatus_ = status;
}

QXImageMessageBody::QXImageMessageBody() : QXFileMessageBody(IMAGE) {
  setCodec(std::make_unique<QXImageMessageBodyPrivate>(this));
}

void QXImageMessageBody::setThumbnailDownloadStatus(DownloadStatus status) {
  if (status == SUCCEEDED && thumbnailFileLength_ <= 0)
    thumbnailFileLength_ = static_cast<int64_t>(fileSize(thumbnailLocalPath_));
  thumbnailDownloadStatus_ = status;
}

QXVideoMessageBody::QXVideoMessageBody() : QXFileMessageBody(VIDEO) {
  setCodec(std::make_unique<QXVideoMessageBodyPrivate>(this));
}

QXVoiceMessageBody::QXVoiceMessageBody() : QXFileMessageBody(VOICE) {
  setCodec(std::make_unique<QXVoiceMessageBodyPrivate>(this));
}

QXVoiceMessageBody::QXVoiceMessageBody(const std::string& localPath, int32_t duration)
    : QXFileMessageBody(localPath, VOICE), duration_(duration) {
  setCodec(std::make_unique<QXVoiceMessageBodyPrivate>(this));
}

}  // namespace quillon
