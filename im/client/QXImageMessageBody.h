#pragma once
// An image body: the file fields, the picture's size, its thumbnail and the
// compression ratio the chat manager applies before sending (the wrapper's
// own value).

#include <cstdint>
#include <memory>
#include <string>

#include "im/client/QXThumbnailBody.h"

namespace quillon {
class QXImageMessageBody;
}

class QXImageMessageBody : public QXThumbnailBody<quillon::QXImageMessageBody> {
 public:
  // The ratio `compressRatio` reads while none above 0 is set.
  static constexpr double kDefaultCompressRatio = 0.6;

  explicit QXImageMessageBody(std::shared_ptr<quillon::QXImageMessageBody> coreBody);
  static std::shared_ptr<QXImageMessageBody> initWithCoreBodyPtr(
      std::shared_ptr<quillon::QXImageMessageBody> coreBody);
  // A new image body (download statuses pending until the message is
  // prepared for sending) for the path; the display name is set only when
  // it is not empty.
  static std::shared_ptr<QXImageMessageBody> initWithLocalPath(const std::string& localPath,
                                                               const std::string& displayName);
  // The data written to the chat buffer as for a file body, then the body
  // made for that path as above.
  static std::shared_ptr<QXImageMessageBody> initWithData(const ns::Data& data,
                                                          const std::string& displayName);
  // The data (when not empty) in a new chat-buffer file without extension
  // and no display name; the thumbnail data in a new "thumb_" file of the
  // chat buffer, whose path is the thumbnail path even when nothing was
  // written to it.
  static std::shared_ptr<QXImageMessageBody> initWithDataThumbnailData(
      const ns::Data& data,
      const ns::Data& thumbnailData);

  int32_t type() const override { return QXMessageBodyTypeImage; }
  std::shared_ptr<quillon::QXImageMessageBody> coreBody() const;

  ui::Size size() const;
  void setSize(ui::Size size);
  // Above 1 reads 1.0, 0 or below (never set included) 0.6; stored as given.
  double compressRatio() const;
  void setCompressRatio(double ratio) { compressRatio_ = ratio; }

  std::string thumbnailDisplayName() const;
  void setThumbnailDisplayName(const std::string& name);
  int64_t thumbnailFileLength() const;
  void setThumbnailFileLength(int64_t length);

 private:
  double compressRatio_ = 0;
};
