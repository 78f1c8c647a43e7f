/*
 * Copies what a message row needs out of the message once, in the constructor, choosing the fields
 * by body type. Status, read state and ext are instead asked of the message at each call, with
 * neutral answers when there is no message. File paths and pictures depend on which files exist at
 * construction, so a file that arrives later shows up only in a new model.
 */
#include "chat/kit/QuilMessageModel.h"

#include <cstdio>

#include "chat/CustomMessageExt.h"
#include "chat/kit/QuilUIResource.h"
#include "im/client/QXEnumerations.h"
#include "im/client/QXFileMessageBody.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXLocationMessageBody.h"
#include "im/client/QXMessage.h"
#include "im/client/QXTextMessageBody.h"
#include "im/client/QXVideoMessageBody.h"
#include "im/client/QXVoiceMessageBody.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Image.h"

namespace {

// A picture from a local file, when the file is there and decodes.
std::shared_ptr<ui::Image> imageAt(const std::string& path) {
  // A null result is normal here, for instance for a picture not yet downloaded; users of image
  // and thumbnailImage have to allow for it.
  if (path.empty() || !ns::FileManager::exists(path))
    return nullptr;
  return ui::Image::withContentsOfFile(path);
}

// The local file when it exists, else the remote path.
std::string urlPath(const QXFileMessageBody& body) {
  const std::string local = body.localPath();
  if (!local.empty() && ns::FileManager::exists(local))
    return local;
  return body.remotePath();
}

}  // namespace

// The parameter is moved from, so everything below reads the member. A null message leaves all
// fields at their defaults.
QuilMessageModel::QuilMessageModel(std::shared_ptr<QXMessage> m) : message(std::move(m)) {
  if (!message)
    return;
  isSender = message->direction() == QXMessageDirectionSend;
  messageId = message->messageId();
  isMediaPlayed = message->ext()[CustomMessageExt::kIsPlayedKey].boolValue();
  const auto& body = message->body();
  // Direction, id and played mark are already set by now, so a message without a body still has
  // them.
  if (!body)
    return;
  bodyType = body->type();
  // The casts below are unchecked: they hold only as long as a body's type() matches its class.
  switch (bodyType) {
    case QXMessageBodyTypeText:
      text = static_cast<const QXTextMessageBody&>(*body).text();
      break;
    case QXMessageBodyTypeImage: {
      const auto& b = static_cast<const QXImageMessageBody&>(*body);
      imageSize = b.size();
      thumbnailImageSize = b.thumbnailSize();
      image = imageAt(b.localPath());
      thumbnailImage = imageAt(b.thumbnailLocalPath());
      fileURLPath = urlPath(b);
      // A picture sent from this device has no thumbnail size: the row takes
      // the shape of the picture it shows.
      if (thumbnailImageSize.width <= 0 || thumbnailImageSize.height <= 0) {
        // The thumbnail comes first because it is what the row shows, then the full picture. A 0x0
        // thumbnail size with only an 800x600 local picture becomes 800x600; with neither file the
        // size stays as it was.
        if (const auto& shown = thumbnailImage ? thumbnailImage : image)
          thumbnailImageSize = shown->size();
      }
      break;
    }
    case QXMessageBodyTypeVideo: {
      const auto& b = static_cast<const QXVideoMessageBody&>(*body);
      thumbnailImageSize = b.thumbnailSize();
      // Unlike the image case there is no fallback for a missing thumbnail size, so a video keeps
      // the size its body gives.
      thumbnailImage = imageAt(b.thumbnailLocalPath());
      mediaDuration = b.duration();
      fileURLPath = urlPath(b);
      break;
    }
    case QXMessageBodyTypeLocation: {
      const auto& b = static_cast<const QXLocationMessageBody&>(*body);
      address = b.address();
      latitude = b.latitude();
      longitude = b.longitude();
      break;
    }
    case QXMessageBodyTypeVoice: {
      const auto& b = static_cast<const QXVoiceMessageBody&>(*body);
      mediaDuration = b.duration();
      fileURLPath = urlPath(b);
      break;
    }
    case QXMessageBodyTypeFile: {
      const auto& b = static_cast<const QXFileMessageBody&>(*body);
      fileName = b.displayName();
      fileSize = b.fileLength();
      fileSizeDes = fileSizeDescription(fileSize);
      fileIconName = QuilUIResource::imageName("chat_item_file");
      fileURLPath = urlPath(b);
      break;
    }
    // Other kinds keep just the fields shared by all messages and their bodyType.
    default:
      break;
  }
}

std::shared_ptr<QuilMessageModel> QuilMessageModel::initWithMessage(
    std::shared_ptr<QXMessage> message) {
  return std::make_shared<QuilMessageModel>(std::move(message));
}

int32_t QuilMessageModel::messageStatus() const {
  // Without a message the row counts as pending.
  return message ? message->status() : QXMessageStatusPending;
}

bool QuilMessageModel::isMessageRead() const {
  return message && message->isReadAcked();
}

ns::Value QuilMessageModel::ext() const {
  return message ? message->ext() : ns::Value();
}

void QuilMessageModel::extValues(std::span<const std::string> keys,
                                 std::span<ns::Value> out) const {
  // Both paths write to `out`: with no message each slot is reset to nil, so a caller reusing its
  // buffer does not see values from an earlier row.
  if (message) {
    message->extValues(keys, out);
    return;
  }
  for (auto& value : out)
    value = ns::Value();
}

// Steps are of 1024 and a limit belongs to the larger unit: 1023 gives "1023B", 1024 gives
// "1.00KB", 1048576 gives "1.00MB". Negative sizes count as 0. MB is the largest unit, and even
// the biggest int64_t fits the buffer.
std::string QuilMessageModel::fileSizeDescription(int64_t bytes) {
  char buf[64];
  if (bytes < 0)
    bytes = 0;
  if (bytes < 1024)
    std::snprintf(buf, sizeof buf, "%lldB", static_cast<long long>(bytes));
  else if (bytes < 1024 * 1024)
    std::snprintf(buf, sizeof buf, "%.2fKB", bytes / 1024.0);
  else
    std::snprintf(buf, sizeof buf, "%.2fMB", bytes / (1024.0 * 1024.0));
  return buf;
}
