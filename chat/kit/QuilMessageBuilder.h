#pragma once
// The chat kit's message builder: one outgoing single-chat message per call,
// from the signed-in IM user to `to` (also its conversation id), with one
// body and the given ext. The chat screen sets the chat type before sending.
//
// Texts go out with the kit's emoji turned into their bracket codes, so the
// other side's bubbles can show the kit's face images again.

#include <memory>
#include <string>

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

class QXMessage;

namespace ui {
class Image;
}

class QuilMessageBuilder {
 public:
  static constexpr const char* kImageDisplayName = "image.png";
  static constexpr const char* kVoiceDisplayName = "audio";
  static constexpr const char* kVideoDisplayName = "video.mp4";
  // The quality a picture is encoded at before it goes out.
  static constexpr double kImageJpegQuality = 1.0;

  // The text with every emoji of the kit's emoji list replaced by its
  // bracket code ("😃" becomes "[:D]"); everything else is kept.
  static std::string convertToCodes(const std::string& text);

  static std::shared_ptr<QXMessage> textMessage(const std::string& text,
                                                const std::string& to,
                                                const ns::Value& ext = {});
  static std::shared_ptr<QXMessage> imageMessageWithData(const ns::Data& data,
                                                         const std::string& to,
                                                         const ns::Value& ext = {});
  // The picture as JPEG at full quality; nullptr when it cannot be encoded.
  static std::shared_ptr<QXMessage> imageMessage(const ui::Image& image,
                                                 const std::string& to,
                                                 const ns::Value& ext = {});
  // `duration` in seconds; the fraction is dropped.
  static std::shared_ptr<QXMessage> voiceMessage(const std::string& localPath,
                                                 double duration,
                                                 const std::string& to,
                                                 const ns::Value& ext = {});
  static std::shared_ptr<QXMessage> videoMessage(const std::string& localPath,
                                                 const std::string& to,
                                                 const ns::Value& ext = {});
  static std::shared_ptr<QXMessage> locationMessage(double latitude,
                                                    double longitude,
                                                    const std::string& address,
                                                    const std::string& to,
                                                    const ns::Value& ext = {});
};
