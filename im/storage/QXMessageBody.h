#pragma once
// Message contents: the abstract body and its seven kinds. A body is shared
// between a message and the lists it hands out. The text, command and
// location bodies carry no lock: they are changed only by whoever is working
// on that message. The file kinds (file, image, video, voice) guard their
// fields: the app reads them while the core's queues write them (a send
// prepares the files, an upload sets the remote path, a download moves the
// status), so their getters return copies taken under the body's lock. Each
// body owns the codec that writes and reads its members of the message JSON.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quillon {

class QXMessageBodyPrivate;

class QXMessageBody {
 public:
  // Stored in the database; values must not change.
  enum BodyType : int32_t {
    TEXT = 0,
    IMAGE = 1,
    VIDEO = 2,
    LOCATION = 3,
    VOICE = 4,
    FILE = 5,
    COMMAND = 6,
  };
  enum DownloadStatus : int32_t {
    DOWNLOADING = 0,
    SUCCEEDED = 1,
    FAILED = 2,
    PENDING = 3,
  };
  struct Size {
    double width = 0.0;
    double height = 0.0;
    bool operator==(const Size&) const = default;
  };

  virtual ~QXMessageBody();
  QXMessageBody(const QXMessageBody&) = delete;
  QXMessageBody& operator=(const QXMessageBody&) = delete;

  BodyType type() const { return type_; }
  // Writes and reads this body's members of the message JSON.
  QXMessageBodyPrivate& codec() const { return *codec_; }

 protected:
  // Only the kinds are instantiated; each installs its codec.
  explicit QXMessageBody(BodyType type);
  void setCodec(std::unique_ptr<QXMessageBodyPrivate> codec);

 private:
  std::unique_ptr<QXMessageBodyPrivate> codec_;
  BodyType type_;
};

class QXTextMessageBody : public QXMessageBody {
 public:
  explicit QXTextMessageBody(const std::string& text = std::string());
  const std::string& text() const { return text_; }

 private:
  friend class QXTextMessageBodyPrivate;
  std::string text_;
};

class QXCmdMessageBody : public QXMessageBody {
 public:
  using Params = std::vector<std::pair<std::string, std::string>>;

  QXCmdMessageBody();
  explicit QXCmdMessageBody(const std::string& action);

  const std::string& action() const { return action_; }
  void setAction(const std::string& action) { action_ = action; }
  const Params& params() const { return params_; }
  // Replaces the whole list. Parameters travel on the wire only, never in
  // the message JSON.
  void setParams(const Params& params) { params_ = params; }

 private:
  friend class QXCmdMessageBodyPrivate;
  std::string action_;
  Params params_;
};

class QXLocationMessageBody : public QXMessageBody {
 public:
  // -999.0 marks an unknown coordinate.
  QXLocationMessageBody();
  QXLocationMessageBody(double latitude, double longitude, const std::string& address);

  double latitude() const { return latitude_; }
  double longitude() const { return longitude_; }
  const std::string& address() const { return address_; }
  void setLatitude(double v) { latitude_ = v; }
  void setLongitude(double v) { longitude_ = v; }
  void setAddress(const std::string& v) { address_ = v; }

 private:
  double latitude_;
  double longitude_;
  std::string address_;
};

class QXFileMessageBody : public QXMessageBody {
 public:
  // Every field at its start value, download status PENDING.
  explicit QXFileMessageBody(BodyType type = FILE);
  // A body for a local file: display name = the path's last component,
  // length = the regular file's size (0 when there is none), SUCCEEDED.
  explicit QXFileMessageBody(const std::string& localPath, BodyType type = FILE);

  std::string displayName() const { return read(displayName_); }
  std::string localPath() const { return read(localPath_); }
  std::string remotePath() const { return read(remotePath_); }
  std::string secretKey() const { return read(secretKey_); }
  int64_t fileLength() const { return read(fileLength_); }
  DownloadStatus downloadStatus() const { return read(downloadStatus_); }

  void setDisplayName(const std::string& v) { write(displayName_, v); }
  void setLocalPath(const std::string& v) { write(localPath_, v); }
  void setRemotePath(const std::string& v) { write(remotePath_, v); }
  void setSecretKey(const std::string& v) { write(secretKey_, v); }
  void setFileLength(int64_t v) { write(fileLength_, v); }
  // SUCCEEDED with no known length takes the length of the file at the
  // local path.
  void setDownloadStatus(DownloadStatus status);

 protected:
  // One field of this body or of its kind, copied out or in under the
  // body's lock (held for the copy alone).
  template <class T>
  T read(const T& field) const {
    std::lock_guard lk(fieldsMutex_);
    return field;
  }
  template <class T>
  void write(T& field, const T& value) {
    std::lock_guard lk(fieldsMutex_);
    field = value;
  }
  // SUCCEEDED with no known length in `length` takes the size of the file
  // at `path` (read outside the lock); then the status is stored.
  void setStatusAndLength(DownloadStatus& status,
                          int64_t& length,
                          const std::string& path,
                          DownloadStatus value);

 private:
  mutable std::mutex fieldsMutex_;
  std::string displayName_;
  std::string localPath_;
  std::string remotePath_;
  std::string secretKey_;
  int64_t fileLength_ = 0;
  DownloadStatus downloadStatus_ = PENDING;
};

class QXImageMessageBody : public QXFileMessageBody {
 public:
  QXImageMessageBody();

  std::string thumbnailDisplayName() const { return read(thumbnailDisplayName_); }
  std::string thumbnailLocalPath() const { return read(thumbnailLocalPath_); }
  std::string thumbnailRemotePath() const { return read(thumbnailRemotePath_); }
  std::string thumbnailSecretKey() const { return read(thumbnailSecretKey_); }
  Size thumbnailSize() const { return read(thumbnailSize_); }
  int64_t thumbnailFileLength() const { return read(thumbnailFileLength_); }
  DownloadStatus thumbnailDownloadStatus() const { return read(thumbnailDownloadStatus_); }
  Size size() const { return read(size_); }

  void setThumbnailDisplayName(const std::string& v) { write(thumbnailDisplayName_, v); }
  void setThumbnailLocalPath(const std::string& v) { write(thumbnailLocalPath_, v); }
  void setThumbnailRemotePath(const std::string& v) { write(thumbnailRemotePath_, v); }
  void setThumbnailSecretKey(const std::string& v) { write(thumbnailSecretKey_, v); }
  void setThumbnailSize(const Size& v) { write(thumbnailSize_, v); }
  void setThumbnailFileLength(int64_t v) { write(thumbnailFileLength_, v); }
  // Same length rule as setDownloadStatus, on the thumbnail fields.
  void setThumbnailDownloadStatus(DownloadStatus status);
  void setSize(const Size& v) { write(size_, v); }

 private:
  std::string thumbnailDisplayName_;
  std::string thumbnailLocalPath_;
  std::string thumbnailRemotePath_;
  std::string thumbnailSecretKey_;
  Size thumbnailSize_;
  int64_t thumbnailFileLength_ = 0;
  DownloadStatus thumbnailDownloadStatus_ = PENDING;
  Size size_;
};

class QXVideoMessageBody : public QXFileMessageBody {
 public:
  QXVideoMessageBody();

  std::string thumbnailLocalPath() const { return read(thumbnailLocalPath_); }
  std::string thumbnailRemotePath() const { return read(thumbnailRemotePath_); }
  std::string thumbnailSecretKey() const { return read(thumbnailSecretKey_); }
  DownloadStatus thumbnailDownloadStatus() const { return read(thumbnailDownloadStatus_); }
  Size thumbnailSize() const { return read(thumbnailSize_); }
  int32_t duration() const { return read(duration_); }

  void setThumbnailLocalPath(const std::string& v) { write(thumbnailLocalPath_, v); }
  void setThumbnailRemotePath(const std::string& v) { write(thumbnailRemotePath_, v); }
  void setThumbnailSecretKey(const std::string& v) { write(thumbnailSecretKey_, v); }
  // A plain store: the video keeps no thumbnail length.
  void setThumbnailDownloadStatus(DownloadStatus v) { write(thumbnailDownloadStatus_, v); }
  void setThumbnailSize(const Size& v) { write(thumbnailSize_, v); }
  void setDuration(int32_t v) { write(duration_, v); }

 private:
  std::string thumbnailLocalPath_;
  std::string thumbnailRemotePath_;
  std::string thumbnailSecretKey_;
  DownloadStatus thumbnailDownloadStatus_ = PENDING;
  Size thumbnailSize_;
  int32_t duration_ = 0;
};

class QXVoiceMessageBody : public QXFileMessageBody {
 public:
  QXVoiceMessageBody();
  QXVoiceMessageBody(const std::string& localPath, int32_t duration);

  int32_t duration() const { return read(duration_); }
  void setDuration(int32_t v) { write(duration_, v); }

 private:
  int32_t duration_ = 0;
};

}  // namespace quillon
