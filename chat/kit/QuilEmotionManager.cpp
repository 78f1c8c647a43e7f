/*
 * Holds a set of emotions with its page grid and tab image, and builds the default set from
 * QuilEmoji's face table, keeping that table's order.
 */
#include "chat/kit/QuilEmotionManager.h"

#include "chat/kit/QuilEmoji.h"
#include "platform/uikit/Image.h"

QuilEmotionManager::QuilEmotionManager(QuilEmotionType type,
                                       int emotionRow,
                                       int emotionCol,
                                       std::vector<std::shared_ptr<QuilEmotion>> emotions,
                                       std::shared_ptr<ui::Image> tagImage)
    : emotionType(type),
      emotionRow(emotionRow),
      emotionCol(emotionCol),
      emotions(std::move(emotions)),
      tagImage(std::move(tagImage)) {}

std::shared_ptr<QuilEmotionManager> QuilEmotionManager::defaultEmotionManager() {
  std::vector<std::shared_ptr<QuilEmotion>> emotions;
  // For "[OK]" the id, thumbnail and original are all "[OK]".
  for (const auto& face : QuilEmoji::faces())
    emotions.push_back(std::make_shared<QuilEmotion>("", face.code, face.code, face.code, "",
                                                     QuilEmotionType::Default));
  std::shared_ptr<ui::Image> tab;
  // Reads the first emotion before the vector is moved away below; with no emotions the tab image
  // stays null.
  if (!emotions.empty())
    tab = ui::Image::named(emotions.front()->emotionId);
  return std::make_shared<QuilEmotionManager>(QuilEmotionType::Default, kDefaultRows,
                                              kDefaultColumns, std::move(emotions), std::move(tab));
}
