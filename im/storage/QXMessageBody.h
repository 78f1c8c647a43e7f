#pragma once
// Message contents: the abstract body and its seven kinds. Bodies carry no
// lock; they are shared between a message and the lists it hands out and
// are changed only by whoever is working on that message. Each body owns
// the codec that writes and reads its members of the message JSON.

#include <cstdint>
#include <memory>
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

  const std::string& displayName() const { return displayName_; }
  const std::string& localPath() const { return localPath_; }
  const std::string& remotePath() const { return remotePath_; }
  const std::string& secretKey() const { return secretKey_; }
  int64_t fileLength() const { return fileLength_; }
  DownloadStatus downloadStatus() const { return downloadStatus_; }

  void setDisplayName(const std::string& v) { displayName_ = v; }
  void setLocalPath(const std::string& v) { localPath_ = v; }
  void setRemotePath(const std::string& v) { remotePath_ = v; }
  void setSecretKey(const std::string& v) { secretKey_ = v; }
  void setFileLength(int64_t v) { fileLength_ = v; }
  // SUCCEEDED with no known length takes the length of the file at the
  // local path.
  void setDownloadStatus(DownloadStatus status);

 private:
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

  const std::string& thumbnailDisplayName() const { return thumbnailDisplayName_; }
  const std::string& thumbnailLocalPath() const { return thumbnailLocalPath_; }
  const std::string& thumbnailRemotePath() const { return thumbnailRemotePath_; }
  const std::string& thumbnailSecretKey() const { return thumbnailSecretKey_; }
  Size thumbnailSize() const { return thumbnailSize_; }
  int64_t thumbnailFileLength() const { return thumbnailFileLength_; }
  DownloadStatus thumbnailDownloadStatus() const { return thumbnailDownloadStatus_; }
  Size size() const { return size_; }

  void setThumbnailDisplayName(const std::string& v) { thumbnailDisplayName_ = v; }
  void setThumbnailLocalPath(const std::string& v) { thumbnailLocalPath_ = v; }
  void setThumbnailRemotePath(const std::string& v) { thumbnailRemotePath_ = v; }
  void setThumbnailSecretKey(const std::string& v) { thumbnailSecretKey_ = v; }
  void setThumbnailSize(const Size& v) { thumbnailSize_ = v; }
  void setThumbnailFileLength(int64_t v) { thumbnailFileLength_ = v; }
  // Same length rule as setDownloadStatus, on the thumbnail fields.
  void setThumbnailDownloadStatus(DownloadStatus status);
  void setSize(const Size& v) { size_ = v; }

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

  const std::string& thumbnailLocalPath() const { return thumbnailLocalPath_; }
  const std::string& thumbnailRemotePath() const { return thumbnailRemotePath_; }
  const std::string& thumbnailSecretKey() const { return thumbnailSecretKey_; }
  DownloadStatus thumbnailDownloadStatus() const { return thumbnailDownloadStatus_; }
  Size thumbnailSize() const { return thumbnailSize_; }
  int32_t duration() const { return duration_; }

  void setThumbnailLocalPath(const std::string& v) { thumbnailLocalPath_ = v; }
  void setThumbnailRemotePath(const std::string& v) { thumbnailRemotePath_ = v; }
  void setThumbnailSecretKey(const std::string& v) { thumbnailSecretKey_ = v; }
  // A plain store: the video keeps no thumbnail length.
  void setThumbnailDownloadStatus(DownloadStatus v) { thumbnailDownloadStatus_ = v; }
  void setThumbnailSize(const Size& v) { thumbnailSize_ = v; }
  void setDuration(int32_t v) { duration_ = v; }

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

  int32_t duration() const { return duration_; }
  void setDuration(int32_t v) { duration_ = v; }

 private:
  int32_t duration_ = 0;
};

}  // namespace quillon
