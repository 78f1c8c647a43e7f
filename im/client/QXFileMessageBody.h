#pragma once
// A file body, and the base of the image, voice and video bodies: the file
// accessors act on the core body of whichever kind the wrapper holds.
// `localPath` is cached by the wrapper: the first read takes the core's path
// through `QXStringUtil::resetLocalPath` (a path stored under an older home
// folder is moved under the current one, and written back to the core).
// The cached paths are read and written under the wrapper's lock: a screen
// reads them while the chat manager prepares the body for sending on a
// background queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "im/client/QXMessageBody.h"
#include "platform/foundation/Data.h"
#include "platform/uikit/Geometry.h"

namespace quillon {
class QXFileMessageBody;
}

class QXFileMessageBody : public QXMessageBody {
 public:
  explicit QXFileMessageBody(std::shared_ptr<quillon::QXFileMessageBody> coreBody);
  static std::shared_ptr<QXFileMessageBody> initWithCoreBodyPtr(
      std::shared_ptr<quillon::QXFileMessageBody> coreBody);
  // A body for the file at the path (its size as the length, status
  // succeeded) named `displayName`, also when that is empty.
  static std::shared_ptr<QXFileMessageBody> initWithLocalPath(const std::string& localPath,
                                                              const std::string& displayName);
  // Non-empty data is written to a new file of the chat buffer (with the
  // display name's extension) and the body made for it; empty data gives a
  // body without a local path.
  static std::shared_ptr<QXFileMessageBody> initWithData(const ns::Data& data,
                                                         const std::string& displayName);

  int32_t type() const override { return QXMessageBodyTypeFile; }
  std::shared_ptr<quillon::QXFileMessageBody> coreBody() const;

  std::string displayName() const;
  void setDisplayName(const std::string& displayName);
  std::string localPath() const;
  // Written to the core only when it differs from the cached path.
  void setLocalPath(const std::string& localPath);
  std::string remotePath() const;
  void setRemotePath(const std::string& remotePath);
  std::string secretKey() const;
  void setSecretKey(const std::string& secretKey);
  // Bytes.
  int64_t fileLength() const;
  void setFileLength(int64_t fileLength);
  // A `QXDownloadStatus`.
  int32_t downloadStatus() const;
  void setDownloadStatus(int32_t status);

 protected:
  using PathReader = std::function<std::string()>;
  using PathWriter = std::function<void(const std::string&)>;

  // The data in a new file of the chat buffer, named with the display
  // name's extension; "" for empty data or when no file could be made. A
  // failed write is not reported: the body then names an empty file.
  static std::string writeToChatBuffer(const ns::Data& data, const std::string& displayName);
  // A cached path (under the wrapper's lock): an empty cache is filled from
  // the core's path, re-rooted and written back through `write` when
  // re-rooting changed it.
  std::string cachedPath(std::string& cache, const PathReader& read, const PathWriter& write) const;
  void setCachedPath(std::string& cache, const std::string& path, const PathWriter& write);
  // Picture sizes between the core's record and the interface's.
  template <class CoreSize>
  static ui::Size sizeFromCore(const CoreSize& size) {
    return {size.width, size.height};
  }
  template <class CoreSize>
  static CoreSize sizeToCore(ui::Size size) {
    return {size.width, size.height};
  }

 private:
  // Guards the cached paths of this wrapper and its kinds.
  mutable std::mutex pathsMutex_;
  mutable std::string localPath_;
};
