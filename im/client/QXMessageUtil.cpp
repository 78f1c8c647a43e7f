/*
 * Turns one stored message dictionary into a message body: the entry point picks the kind by
 * number, then either builds the body in place or hands the same dictionary to an image, video or
 * voice builder. Each value passes through the null-safe readers at the top, so a missing entry
 * yields a default value instead of stopping the build. The setters write through to the core
 * body, which matters because the migration takes only that core body from the result and lets the
 * wrapper go.
 */
#include "im/client/QXMessageUtil.h"

#include "im/client/QXCmdMessageBody.h"
#include "im/client/QXDictionaryUtil.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXLocationMessageBody.h"
#include "im/client/QXTextMessageBody.h"
#include "im/client/QXVideoMessageBody.h"
#include "im/client/QXVoiceMessageBody.h"
#include "im/storage/QXMessageBody.h"

namespace {

std::string text(const ns::Value& dictionary, const char* key) {
  return QXDictionaryUtil::safeStringValueForKey(dictionary, key);
}

int32_t int32(const ns::Value& dictionary, const char* key) {
  return QXDictionaryUtil::safeIntValueForKey(dictionary, key);
}

// Used for byte lengths, which can exceed what 32 bits hold: 3000000000 fits here but not in an
// int32_t.
int64_t int64(const ns::Value& dictionary, const char* key) {
  return QXDictionaryUtil::safeLongLongValueForKey(dictionary, key);
}

// The size in the dictionary under `key`, read from its `width` and
// `height` entries.
ui::Size size(const ns::Value& dictionary, const char* key, const char* width, const char* height) {
  // The two numbers sit one level down: {"size": {"width": 320, "height": 240}} gives 320 by 240.
  // Without the entry, nested is no dictionary and both sides read as 0.
  const ns::Value nested = QXDictionaryUtil::safeObjectForKey(dictionary, key);
  return {QXDictionaryUtil::safeDoubleValueForKey(nested, width),
          QXDictionaryUtil::safeDoubleValueForKey(nested, height)};
}

}  // namespace

std::shared_ptr<QXMessageBody> QXMessageUtil::bodyWithDictionary(const ns::Value& dictionary) {
  // A nil value counts 0 as well, so this one test covers nil and empty.
  if (dictionary.count() == 0)
    return nullptr;
  // A missing type reads as 0, which lies below the first kind (1, text) and so ends in the
  // default case with no body.
  switch (int32(dictionary, "messageBodyType")) {
    case QXMessageBodyTypeText:
      return QXTextMessageBody::initWithText(text(dictionary, "text"));
    case QXMessageBodyTypeImage:
      return _createImageBody(dictionary);
    case QXMessageBodyTypeVideo:
      return _createVideoBody(dictionary);
    case QXMessageBodyTypeLocation:
      // Missing coordinates do not prevent a body: each reads as 0.
      return QXLocationMessageBody::initWithLatitude(
          QXDictionaryUtil::safeDoubleValueForKey(dictionary, "latitude"),
          QXDictionaryUtil::safeDoubleValueForKey(dictionary, "longitude"),
          text(dictionary, "address"));
    case QXMessageBodyTypeVoice:
      return _createVoiceBody(dictionary);
    case QXMessageBodyTypeFile: {
      auto body = QXFileMessageBody::initWithLocalPath(text(dictionary, "localPath"),
                                                       text(dictionary, "filename"));
      body->setRemotePath(text(dictionary, "url"));
      body->setSecretKey(text(dictionary, "secret"));
      // The length is read as text and then parsed, so "2048" becomes 2048; the image, video and
      // voice builders read theirs directly as a number.
      body->setFileLength(ns::textLongLongValue(text(dictionary, "length")));
      return body;
    }
    case QXMessageBodyTypeCmd:
      // Only the action is carried over; other entries of a command's dictionary are not read.
      return QXCmdMessageBody::initWithAction(text(dictionary, "action"));
    default:
      return nullptr;
  }
}

std::shared_ptr<QXImageMessageBody> QXMessageUtil::_createImageBody(const ns::Value& dictionary) {
  // Never true when called from bodyWithDictionary, which has already tested this; it serves
  // direct callers, as the builders are public.
  if (dictionary.count() == 0)
    return nullptr;
  auto body = QXImageMessageBody::initWithLocalPath(text(dictionary, "localPath"),
                                                    text(dictionary, "filename"));
  body->setFileLength(int64(dictionary, "length"));
  body->setRemotePath(text(dictionary, "url"));
  body->setDownloadStatus(int32(dictionary, "attachmentDownloadStatus"));
  body->setSize(size(dictionary, "size", "width", "height"));
  body->setSecretKey(text(dictionary, "secret"));
  body->setThumbnailDisplayName(text(dictionary, "thumbFilename"));
  body->setThumbnailLocalPath(text(dictionary, "thumbLocalPath"));
  body->setThumbnailRemotePath(text(dictionary, "thumbUrl"));
  body->setThumbnailFileLength(int64(dictionary, "thumbFileLength"));
  body->setThumbnailDownloadStatus(int32(dictionary, "thumbnailDownloadStatus"));
  body->setThumbnailSecretKey(text(dictionary, "thumbSecret"));
  // The nested entries have their own names here, thumbWidth and thumbHeight, unlike those of the
  // full image's size.
  body->setThumbnailSize(size(dictionary, "thumbSize", "thumbWidth", "thumbHeight"));
  return body;
}

std::shared_ptr<QXVideoMessageBody> QXMessageUtil::_createVideoBody(const ns::Value& dictionary) {
  if (dictionary.count() == 0)
    return nullptr;
  // A stored body: its thumbnail is the one it names, so none is made here
  // (initWithLocalPath would leave a new file in the chat buffer).
  auto body =
      QXVideoMessageBody::initWithCoreBodyPtr(std::make_shared<quillon::QXVideoMessageBody>());
  // The core body starts out blank, so the path and name that the image and voice builders pass to
  // initWithLocalPath have to be set one by one.
  body->setLocalPath(text(dictionary, "localPath"));
  body->setDisplayName(text(dictionary, "filename"));
  body->setSecretKey(text(dictionary, "secret"));
  body->setRemotePath(text(dictionary, "url"));
  body->setFileLength(int64(dictionary, "length"));
  body->setDuration(int32(dictionary, "duration"));
  body->setDownloadStatus(int32(dictionary, "attachmentDownloadStatus"));
  // For a video, the "size" entry becomes the thumbnail's size; "thumbSize" is read for images
  // only.
  body->setThumbnailSize(size(dictionary, "size", "width", "height"));
  body->setThumbnailLocalPath(text(dictionary, "thumbLocalPath"));
  body->setThumbnailRemotePath(text(dictionary, "thumbUrl"));
  body->setThumbnailSecretKey(text(dictionary, "thumbSecret"));
  body->setThumbnailDownloadStatus(int32(dictionary, "thumbnailDownloadStatus"));
  return body;
}

std::shared_ptr<QXVoiceMessageBody> QXMessageUtil::_createVoiceBody(const ns::Value& dictionary) {
  if (dictionary.count() == 0)
    return nullptr;
  auto body = QXVoiceMessageBody::initWithLocalPath(text(dictionary, "localPath"),
                                                    text(dictionary, "filename"));
  body->setRemotePath(text(dictionary, "url"));
  body->setDuration(int32(dictionary, "duration"));
  body->setFileLength(int64(dictionary, "length"));
  body->setDownloadStatus(int32(dictionary, "attachmentDownloadStatus"));
  body->setSecretKey(text(dictionary, "secret"));
  return body;
}
