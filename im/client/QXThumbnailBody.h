#pragma once
// The thumbnail fields that the image and the video body share, over the
// core body `Core` (the core image or video body). `thumbnailLocalPath` is
// cached like `localPath`.

#include <cstdint>
#include <memory>
#include <string>

#include "im/client/QXFileMessageBody.h"

namespace quillon {
class QXImageMessageBody;
class QXVideoMessageBody;
}  // namespace quillon

template <class Core>
class QXThumbnailBody : public QXFileMessageBody {
 public:
  std::string thumbnailLocalPath() const;
  // Written to the core only when it differs from the cached path.
  void setThumbnailLocalPath(const std::string& path);
  std::string thumbnailRemotePath() const;
  void setThumbnailRemotePath(const std::string& path);
  std::string thumbnailSecretKey() const;
  void setThumbnailSecretKey(const std::string& key);
  ui::Size thumbnailSize() const;
  void setThumbnailSize(ui::Size size);
  // A `QXDownloadStatus`.
  int32_t thumbnailDownloadStatus() const;
  void setThumbnailDownloadStatus(int32_t status);

 protected:
  // Reads the thumbnail path at once, as the file part reads `localPath`.
  explicit QXThumbnailBody(std::shared_ptr<Core> coreBody);

 private:
  mutable std::string thumbnailLocalPath_;
};

extern template class QXThumbnailBody<quillon::QXImageMessageBody>;
extern template class QXThumbnailBody<quillon::QXVideoMessageBody>;
