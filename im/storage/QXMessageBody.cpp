/*
 * Constructs the body kinds, gives each its codec and applies the length rule when a download
 * succeeds. The base constructor records the type alone, so each kind has to call setCodec before
 * codec() may be used, as that dereferences the pointer. Kinds built on the file body replace the
 * codec its constructor installed.
 */
#include "im/storage/QXMessageBody.h"

#include "im/runtime/QXUtils.h"
#include "im/storage/QXMessageBodyPrivate.h"

namespace quillon {

QXMessageBody::QXMessageBody(BodyType type) : type_(type) {}

// Defined here because destroying codec_ needs the complete codec type, which the header only
// forward-declares.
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
  // Written directly: nobody else holds the body yet, and the length has just been taken.
  downloadStatus_ = SUCCEEDED;
}

void QXFileMessageBody::setStatusAndLength(DownloadStatus& status,
                                           int64_t& length,
                                           const std::string& path,
                                           DownloadStatus value) {
  if (value == SUCCEEDED && read(length) <= 0) {
    // The file size is read outside the lock, so the length is checked again before storing: with
    // 0 and a 2048-byte file it becomes 2048, but a 5000 set meanwhile stays. fieldsMutex_ is not
    // recursive, so read and write must not be called while it is held.
    const auto size = static_cast<int64_t>(fileSize(read(path)));
    std::lock_guard lk(fieldsMutex_);
    if (length <= 0)
      length = size;
  }
  // Stored last, so a reader that sees the new SUCCEEDED finds the length step already done.
  write(status, value);
}

void QXFileMessageBody::setDownloadStatus(DownloadStatus status) {
  setStatusAndLength(downloadStatus_, fileLength_, localPath_, status);
}

QXImageMessageBody::QXImageMessageBody() : QXFileMessageBody(IMAGE) {
  setCodec(std::make_unique<QXImageMessageBodyPrivate>(this));
}

void QXImageMessageBody::setThumbnailDownloadStatus(DownloadStatus status) {
  setStatusAndLength(thumbnailDownloadStatus_, thumbnailFileLength_, thumbnailLocalPath_, status);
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
