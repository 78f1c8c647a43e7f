#pragma once
// One emotion of the chat kit: a big emotion (a picture sent as a message of
// its own, known by its id) or a face. The emoji panel offers big emotions
// with their thumbnails and hands the picked one over as this object.

#include <memory>
#include <string>

#include "platform/foundation/Object.h"

enum class QuilEmotionType { Default, Png, Gif };

class QuilEmotion : public ns::Object {
 public:
  QuilEmotion() = default;
  QuilEmotion(std::string title,
              std::string id,
              std::string thumbnail,
              std::string original,
              std::string originalURL,
              QuilEmotionType type)
      : emotionTitle(std::move(title)),
        emotionId(std::move(id)),
        emotionThumbnail(std::move(thumbnail)),
        emotionOriginal(std::move(original)),
        emotionOriginalURL(std::move(originalURL)),
        emotionType(type) {}

  std::string className() const override { return "QuilEmotion"; }

  std::string emotionTitle;        // "[示例1]": the text a big emotion is sent as
  std::string emotionId;           // "qx1001"
  std::string emotionThumbnail;    // image name of the panel's thumbnail
  std::string emotionOriginal;     // image name of the full picture
  std::string emotionOriginalURL;  // where the full picture is fetched from (may be empty)
  QuilEmotionType emotionType = QuilEmotionType::Default;
};
