/*
 * Turns each body kind into members of the message JSON and back, and maps body types to their
 * names there. The writers add keys to an object the caller has opened and must close; the readers
 * expect a parsed object and a body of the matching kind, as they do not look at "type". The file
 * kinds go through the body's locking accessors and share the remote and local helpers. Local
 * paths and download states are written only when includeLocal is set.
 */
#include "im/storage/QXMessageBodyPrivate.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>

namespace quillon {

namespace {

using rapidjson::Value;
using Size = QXMessageBody::Size;
using DownloadStatus = QXMessageBody::DownloadStatus;

void writeString(QXJsonWriter& w, const char* key, const std::string& v) {
  w.Key(key);
  w.String(v.data(), static_cast<rapidjson::SizeType>(v.size()));
}

// RapidJSON refuses NaN and infinities and would leave a broken text behind;
// such a value is written as the field's neutral value instead.
void writeDouble(QXJsonWriter& w, const char* key, double v, double fallback) {
  w.Key(key);
  // A whole number such as 640.0 is still written with its fraction, which readFraction needs to
  // accept it again.
  w.Double(std::isfinite(v) ? v : fallback);
}

void writeInt64(QXJsonWriter& w, const char* key, int64_t v) {
  w.Key(key);
  w.Int64(v);
}

void writeInt(QXJsonWriter& w, const char* key, int32_t v) {
  w.Key(key);
  w.Int(v);
}

void writeSize(QXJsonWriter& w,
               const char* key,
               const char* widthKey,
               const char* heightKey,
               const Size& s) {
  w.Key(key);
  w.StartObject();
  writeDouble(w, widthKey, s.width, 0.0);
  writeDouble(w, heightKey, s.height, 0.0);
  w.EndObject();
}

void writeType(QXJsonWriter& w, QXMessageBody::BodyType type) {
  w.Key("type");
  w.String(QXMessageBodyPrivate::typeName(type));
}

// FindMember requires an object, so the caller must have made sure of that. The result points into
// the document and is good only while that lives unchanged.
const Value* member(const Value& object, const char* name) {
  auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

bool readString(const Value& o, const char* name, std::string& out) {
  const Value* v = member(o, name);
  if (!v || !v->IsString())
    return false;
  // Taking the length along keeps NUL characters inside the text. On failure out is untouched,
  // which the callers rely on.
  out.assign(v->GetString(), v->GetStringLength());
  return true;
}

bool readInt32(const Value& o, const char* name, int32_t& out) {
  const Value* v = member(o, name);
  // IsInt refuses fractions and anything beyond 32 bits: 12 is taken, 12.0 and 3000000000 are not.
  if (!v || !v->IsInt())
    return false;
  out = v->GetInt();
  return true;
}

bool readInt64(const Value& o, const char* name, int64_t& out) {
  const Value* v = member(o, name);
  if (!v || !v->IsInt64())
    return false;
  out = v->GetInt64();
  return true;
}

// Only numbers written with a fraction or an exponent count as fractional.
bool readFraction(const Value& o, const char* name, double& out) {
  const Value* v = member(o, name);
  if (!v || !v->IsDouble())
    return false;
  out = v->GetDouble();
  return true;
}

bool readSize(const Value& o,
              const char* name,
              const char* widthKey,
              const char* heightKey,
              Size& out) {
  const Value* v = member(o, name);
  if (!v || !v->IsObject())
    return false;
  // Filled aside so that out changes as a whole or not at all: a width of 640.0 with a height of
  // 480 is refused, because 480 has no fraction.
  Size s;
  if (!readFraction(*v, widthKey, s.width) || !readFraction(*v, heightKey, s.height))
    return false;
  out = s;
  return true;
}

// Remote members every file kind writes first.
void encodeRemote(QXJsonWriter& w, const QXFileMessageBody& b) {
  writeString(w, "url", b.remotePath());
  writeString(w, "filename", b.displayName());
  // Unlike the two members above, an empty key is left out altogether.
  if (!b.secretKey().empty())
    writeString(w, "secret", b.secretKey());
}

void encodeLocal(QXJsonWriter& w, const QXFileMessageBody& b, bool includeLocal) {
  if (!includeLocal)
    return;
  writeString(w, "localPath", b.localPath());
  writeInt(w, "attachmentDownloadStatus", b.downloadStatus());
}

// Helpers of the readers; each leaves the field alone when the member is
// unusable.
void decodeString(const Value& o,
                  const char* name,
                  QXFileMessageBody& b,
                  void (QXFileMessageBody::*set)(const std::string&)) {
  // Going through a setter takes the body's lock. The pointer type fits setters of
  // QXFileMessageBody only, so the thumbnail setters of the derived kinds are called by hand in
  // their readers.
  std::string s;
  if (readString(o, name, s))
    (b.*set)(s);
}

void decodeFileLength(const Value& o, QXFileMessageBody& b) {
  int64_t n;
  if (readInt64(o, "file_length", n))
    b.setFileLength(n);
}

// setDownloadStatus may look up the file's size, so this has to run after the file length and the
// local path are read: status 1 with no known length takes the size of the file at localPath.
void decodeStatus(const Value& o, QXFileMessageBody& b) {
  int32_t n;
  if (readInt32(o, "attachmentDownloadStatus", n))
    b.setDownloadStatus(static_cast<DownloadStatus>(n));
}

}  // namespace

QXMessageBodyPrivate::~QXMessageBodyPrivate() = default;

// Must stay the inverse of typeFromName, or a body written under one kind would be read back as
// another.
const char* QXMessageBodyPrivate::typeName(QXMessageBody::BodyType type) {
  switch (type) {
    case QXMessageBody::TEXT:
      return "txt";
    case QXMessageBody::IMAGE:
      return "img";
    case QXMessageBody::VIDEO:
      return "video";
    case QXMessageBody::LOCATION:
      return "loc";
    case QXMessageBody::VOICE:
      return "audio";
    case QXMessageBody::FILE:
      return "file";
    case QXMessageBody::COMMAND:
      return "cmd";
  }
  return "txt";
}

QXMessageBody::BodyType QXMessageBodyPrivate::typeFromName(std::string_view name) {
  if (name == "img")
    return QXMessageBody::IMAGE;
  if (name == "video")
    return QXMessageBody::VIDEO;
  if (name == "loc")
    return QXMessageBody::LOCATION;
  if (name == "audio")
    return QXMessageBody::VOICE;
  if (name == "file")
    return QXMessageBody::FILE;
  if (name == "cmd")
    return QXMessageBody::COMMAND;
  // "txt" and any unknown or empty name end here, so a new kind without a branch above would be
  // read as text.
  return QXMessageBody::TEXT;
}

// Text: "msg".
void QXTextMessageBodyPrivate::encode(QXJsonWriter& w, bool) const {
  auto& b = static_cast<const QXTextMessageBody&>(*body_);
  writeType(w, b.type());
  writeString(w, "msg", b.text());
}

void QXTextMessageBodyPrivate::decode(const Value& o) {
  // Writes text_ as a friend, since the text body has no setter; without a usable "msg" the old
  // text stays.
  readString(o, "msg", static_cast<QXTextMessageBody&>(*body_).text_);
}

// Command: "action"; the parameters travel on the wire only.
void QXCmdMessageBodyPrivate::encode(QXJsonWriter& w, bool) const {
  auto& b = static_cast<const QXCmdMessageBody&>(*body_);
  writeType(w, b.type());
  writeString(w, "action", b.action());
}

void QXCmdMessageBodyPrivate::decode(const Value& o) {
  readString(o, "action", static_cast<QXCmdMessageBody&>(*body_).action_);
}

// Location: "addr", "lat", "lng"; read only when both coordinates are
// fractional numbers.
void QXLocationMessageBodyPrivate::encode(QXJsonWriter& w, bool) const {
  auto& b = static_cast<const QXLocationMessageBody&>(*body_);
  writeType(w, b.type());
  writeString(w, "addr", b.address());
  // -999.0 is the body's mark for an unknown coordinate, so a NaN is read back as unknown rather
  // than as a real place.
  writeDouble(w, "lat", b.latitude(), -999.0);
  writeDouble(w, "lng", b.longitude(), -999.0);
}

void QXLocationMessageBodyPrivate::decode(const Value& o) {
  auto& b = static_cast<QXLocationMessageBody&>(*body_);
  double lat, lng;
  // Both coordinates are read before either is stored, so the body does not end up with one new
  // and one old value. A latitude written as 52 counts as unusable and leaves the whole body
  // unchanged, address included.
  if (!readFraction(o, "lat", lat) || !readFraction(o, "lng", lng))
    return;
  b.setLatitude(lat);
  b.setLongitude(lng);
  // A missing address clears the old one, since addr starts empty and is stored either way.
  std::string addr;
  readString(o, "addr", addr);
  b.setAddress(addr);
}

void QXFileMessageBodyPrivate::encode(QXJsonWriter& w, bool includeLocal) const {
  auto& b = static_cast<const QXFileMessageBody&>(*body_);
  writeType(w, b.type());
  encodeRemote(w, b);
  writeInt64(w, "file_length", b.fileLength());
  encodeLocal(w, b, includeLocal);
}

void QXFileMessageBodyPrivate::decode(const Value& o) {
  auto& b = static_cast<QXFileMessageBody&>(*body_);
  decodeString(o, "filename", b, &QXFileMessageBody::setDisplayName);
  decodeString(o, "url", b, &QXFileMessageBody::setRemotePath);
  decodeFileLength(o, b);
  decodeString(o, "secret", b, &QXFileMessageBody::setSecretKey);
  decodeString(o, "localPath", b, &QXFileMessageBody::setLocalPath);
  decodeStatus(o, b);
}

void QXVoiceMessageBodyPrivate::encode(QXJsonWriter& w, bool includeLocal) const {
  auto& b = static_cast<const QXVoiceMessageBody&>(*body_);
  writeType(w, b.type());
  encodeRemote(w, b);
  // "length" is the duration, while "file_length" below is the size of the file.
  writeInt(w, "length", b.duration());
  writeInt64(w, "file_length", b.fileLength());
  encodeLocal(w, b, includeLocal);
}

void QXVoiceMessageBodyPrivate::decode(const Value& o) {
  auto& b = static_cast<QXVoiceMessageBody&>(*body_);
  decodeString(o, "filename", b, &QXFileMessageBody::setDisplayName);
  decodeString(o, "url", b, &QXFileMessageBody::setRemotePath);
  int32_t duration;
  if (readInt32(o, "length", duration))
    b.setDuration(duration);
  decodeFileLength(o, b);
  decodeString(o, "secret", b, &QXFileMessageBody::setSecretKey);
  decodeString(o, "localPath", b, &QXFileMessageBody::setLocalPath);
  decodeStatus(o, b);
}

// Image: the thumbnail members go out only with a thumbnail remote path.
void QXImageMessageBodyPrivate::encode(QXJsonWriter& w, bool includeLocal) const {
  auto& b = static_cast<const QXImageMessageBody&>(*body_);
  writeType(w, b.type());
  encodeRemote(w, b);
  writeSize(w, "size", "width", "height", b.size());
  writeInt64(w, "file_length", b.fileLength());
  encodeLocal(w, b, includeLocal);
  if (!b.thumbnailRemotePath().empty()) {
    writeString(w, "thumb", b.thumbnailRemotePath());
    if (!b.thumbnailSecretKey().empty())
      writeString(w, "thumb_secret", b.thumbnailSecretKey());
    writeString(w, "thumbFilename", b.thumbnailDisplayName());
    writeInt64(w, "thumbFileLength", b.thumbnailFileLength());
    writeSize(w, "thumbSize", "thumbWidth", "thumbHeight", b.thumbnailSize());
  }
  // These two do not depend on the remote path, so a thumbnail known only by its local path is
  // kept as well.
  if (includeLocal) {
    writeString(w, "thumbLocalPath", b.thumbnailLocalPath());
    writeInt(w, "thumbnailDownloadStatus", b.thumbnailDownloadStatus());
  }
}

void QXImageMessageBodyPrivate::decode(const Value& o) {
  auto& b = static_cast<QXImageMessageBody&>(*body_);
  decodeString(o, "filename", b, &QXFileMessageBody::setDisplayName);
  decodeString(o, "url", b, &QXFileMessageBody::setRemotePath);
  decodeFileLength(o, b);
  decodeString(o, "secret", b, &QXFileMessageBody::setSecretKey);
  Size size;
  if (readSize(o, "size", "width", "height", size))
    b.setSize(size);
  decodeString(o, "localPath", b, &QXFileMessageBody::setLocalPath);
  decodeStatus(o, b);
  // Without its own thumbnail the image serves as one.
  std::string s;
  // The fallbacks read remotePath and secretKey, so "url" and "secret" must be decoded first. An
  // image with url "a" and no "thumb" gets "a" as its thumbnail path, and encode then writes it as
  // "thumb". An empty "thumb" counts as present and stores an empty path.
  b.setThumbnailRemotePath(readString(o, "thumb", s) ? s : b.remotePath());
  b.setThumbnailSecretKey(readString(o, "thumb_secret", s) ? s : b.secretKey());
  if (readString(o, "thumbLocalPath", s))
    b.setThumbnailLocalPath(s);
  if (readString(o, "thumbFilename", s))
    b.setThumbnailDisplayName(s);
  int64_t length;
  if (readInt64(o, "thumbFileLength", length))
    b.setThumbnailFileLength(length);
  int32_t status;
  // Follows the thumbnail path and length, because SUCCEEDED with no known length looks up the
  // size of the file at that path.
  if (readInt32(o, "thumbnailDownloadStatus", status))
    b.setThumbnailDownloadStatus(static_cast<DownloadStatus>(status));
  if (readSize(o, "thumbSize", "thumbWidth", "thumbHeight", size))
    b.setThumbnailSize(size);
}

// Video: "size" carries the thumbnail size; "thumb" is always written.
void QXVideoMessageBodyPrivate::encode(QXJsonWriter& w, bool includeLocal) const {
  auto& b = static_cast<const QXVideoMessageBody&>(*body_);
  writeType(w, b.type());
  encodeRemote(w, b);
  writeSize(w, "size", "width", "height", b.thumbnailSize());
  writeInt(w, "length", b.duration());
  writeInt64(w, "file_length", b.fileLength());
  encodeLocal(w, b, includeLocal);
  writeString(w, "thumb", b.thumbnailRemotePath());
  if (!b.thumbnailSecretKey().empty())
    writeString(w, "thumb_secret", b.thumbnailSecretKey());
  if (includeLocal) {
    writeString(w, "thumbLocalPath", b.thumbnailLocalPath());
    writeInt(w, "thumbnailDownloadStatus", b.thumbnailDownloadStatus());
  }
}

void QXVideoMessageBodyPrivate::decode(const Value& o) {
  auto& b = static_cast<QXVideoMessageBody&>(*body_);
  decodeString(o, "filename", b, &QXFileMessageBody::setDisplayName);
  decodeString(o, "url", b, &QXFileMessageBody::setRemotePath);
  int32_t n;
  if (readInt32(o, "length", n))
    b.setDuration(n);
  decodeFileLength(o, b);
  decodeString(o, "secret", b, &QXFileMessageBody::setSecretKey);
  Size size;
  // "width" and "height" go to the thumbnail size, matching encode; the video body has no size of
  // its own.
  if (readSize(o, "size", "width", "height", size))
    b.setThumbnailSize(size);
  decodeString(o, "localPath", b, &QXFileMessageBody::setLocalPath);
  decodeStatus(o, b);
  std::string s;
  // No fallback to the video itself: a missing "thumb" or "thumb_secret" leaves the field as it
  // was.
  if (readString(o, "thumb", s))
    b.setThumbnailRemotePath(s);
  if (readString(o, "thumb_secret", s))
    b.setThumbnailSecretKey(s);
  if (readString(o, "thumbLocalPath", s))
    b.setThumbnailLocalPath(s);
  // A plain store for the video, so no file is looked up and the order against the thumbnail path
  // does not matter.
  if (readInt32(o, "thumbnailDownloadStatus", n))
    b.setThumbnailDownloadStatus(static_cast<DownloadStatus>(n));
}

}  // namespace quillon
