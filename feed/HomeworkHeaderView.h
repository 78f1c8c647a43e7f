#pragma once
// The header band of a feed card: the header text, a hairline under it and
// the subject badge rising 2 points above the panel.

#include <memory>

#include "platform/uikit/View.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui
class HomeworkDynamicModel;

class HomeworkHeaderView : public ui::View {
 public:
  static constexpr double kHeight = 27;

  explicit HomeworkHeaderView(double width);
  // Header text = `title`; the badge from the homework type (later matches win).
  void setViewCont(const HomeworkDynamicModel& model);

  std::shared_ptr<ui::Label> labelMsgTag;
  std::shared_ptr<ui::View> subjectView;
  std::shared_ptr<ui::ImageView> subjectImageView;
  std::shared_ptr<ui::Label> subjectLabel;
};
