#pragma once
// The header of a lesson in the sentence list: a coloured bar and the title.

#include <memory>

#include "platform/uikit/View.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class LessonHeaderView : public ui::View {
 public:
  explicit LessonHeaderView(const ui::Rect& frame);

  std::shared_ptr<ui::ImageView> imageLine;
  std::shared_ptr<ui::Label> labelTitle;
};
