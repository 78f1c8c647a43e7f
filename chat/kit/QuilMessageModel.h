#pragma once
// The chat kit's model of one message row: what the message cells read,
// taken from the message and its body when the model is made, plus the
// row's cached height. Status and read state are read from the message
// each time, so a row shows them as they are now. Which fields a body kind
// fills:
//   text      text
//   image     image / thumbnailImage (of local files that exist, held encoded:
//             their headers read, nothing decoded; a row decodes its thumbnail
//             at its bubble's size, the browser a page at the screen's),
//             imageSize, thumbnailImageSize, fileURLPath
//   video     as image (no image of its own), mediaDuration
//   location  address, latitude, longitude
//   voice     mediaDuration, fileURLPath
//   file      fileName, fileSize, fileSizeDes, fileIconName, fileURLPath
// fileURLPath is the body's local file when it exists, else its remote path.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/uikit/Geometry.h"

class QXMessage;

namespace ns {
class Value;
}
namespace ui {
class Image;
}

class QuilMessageModel {
 public:
  explicit QuilMessageModel(std::shared_ptr<QXMessage> message);
  static std::shared_ptr<QuilMessageModel> initWithMessage(std::shared_ptr<QXMessage> message);

  std::shared_ptr<QXMessage> message;
  // A QXMessageBodyType (1 text .. 7 command); 0 for a message without body.
  int32_t bodyType = 0;
  bool isSender = false;
  std::string messageId;

  std::string text;
  std::shared_ptr<ui::Image> image;
  std::shared_ptr<ui::Image> thumbnailImage;
  ui::Size imageSize;
  ui::Size thumbnailImageSize;
  std::string fileURLPath;
  std::string failImageName;
  std::string address;
  double latitude = 0;
  double longitude = 0;
  double mediaDuration = 0;  // seconds
  std::string fileIconName;
  std::string fileName;
  int64_t fileSize = 0;
  std::string fileSizeDes;

  // Sender appearance, filled by the chat screen.
  std::string avatarURLPath;
  std::shared_ptr<ui::Image> avatarImage;
  std::string nickname;

  // Voice playback state, kept by the chat screen. isMediaPlayed starts
  // from the message's "isPlayed" mark.
  bool isMediaPlaying = false;
  bool isMediaPlayed = false;

  // Cached row height; 0 means not computed.
  double cellHeight = 0;

  // The message's status now (a QXMessageStatus).
  int32_t messageStatus() const;
  // A sent message the other side has read.
  bool isMessageRead() const;
  // The message's extension dictionary now (nil when it has none).
  ns::Value ext() const;
  // The extension's values under `keys` (one per key in `out`), read
  // together: what ext()[key] gives for each.
  void extValues(std::span<const std::string> keys, std::span<ns::Value> out) const;

  // "512B", "1.50KB", "2.25MB": the size of a file as the file bubble shows it.
  static std::string fileSizeDescription(int64_t bytes);
};
