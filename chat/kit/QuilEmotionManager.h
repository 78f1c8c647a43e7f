#pragma once
// One set of emotions of the emoji panel: its emotions laid out in pages of
// `emotionRow` rows by `emotionCol` columns, and the image of its tab.
// defaultEmotionManager() is the set of every face of the kit's emoji list.

#include <memory>
#include <vector>

#include "chat/kit/QuilEmotion.h"

namespace ui {
class Image;
}

class QuilEmotionManager {
 public:
  static constexpr int kDefaultRows = 3;
  static constexpr int kDefaultColumns = 7;

  QuilEmotionManager(QuilEmotionType type,
                     int emotionRow,
                     int emotionCol,
                     std::vector<std::shared_ptr<QuilEmotion>> emotions,
                     std::shared_ptr<ui::Image> tagImage);

  // Every face of the kit (each its own id, thumbnail and full-size image,
  // with an empty title and URL), 3 by 7, the tab showing the first face.
  static std::shared_ptr<QuilEmotionManager> defaultEmotionManager();

  QuilEmotionType emotionType;
  int emotionRow;
  int emotionCol;
  std::vector<std::shared_ptr<QuilEmotion>> emotions;
  std::shared_ptr<ui::Image> tagImage;
};
