#pragma once
// A video body: the file fields, a duration in seconds and a thumbnail (no
// thumbnail display name or length).

#include <cstdint>
#include <memory>
#include <string>

#include "im/client/QXThumbnailBody.h"

namespace quillon {
class QXVideoMessageBody;
}

class QXVideoMessageBody : public QXThumbnailBody<quillon::QXVideoMessageBody> {
 public:
  // The thumbnail is the frame at this time (value / timescale: 1 s).
  static constexpr int64_t kThumbnailTimeValue = 10;
  static constexpr int32_t kThumbnailTimescale = 10;
  static constexpr double kThumbnailJpegQuality = 0.9;

  explicit QXVideoMessageBody(std::shared_ptr<quillon::QXVideoMessageBody> coreBody);
  static std::shared_ptr<QXVideoMessageBody> initWithCoreBodyPtr(
      std::shared_ptr<quillon::QXVideoMessageBody> coreBody);
  // A new video body (length 0, statuses pending until the message is
  // prepared for sending) for the path and display name. The frame at 1 s,
  // upright, is written as a JPEG to a new "thumb_" file of the chat buffer;
  // that file is the thumbnail path even when the movie gave no frame.
  static std::shared_ptr<QXVideoMessageBody> initWithLocalPath(const std::string& localPath,
                                                               const std::string& displayName);
  static std::shared_ptr<QXVideoMessageBody> initWithData(const ns::Data& data,
                                                          const std::string& displayName);

  int32_t type() const override { return QXMessageBodyTypeVideo; }
  std::shared_ptr<quillon::QXVideoMessageBody> coreBody() const;

  int32_t duration() const;
  void setDuration(int32_t seconds);
};
