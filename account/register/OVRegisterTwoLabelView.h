#pragma once
// A class-list row's content: an icon on the left, the title at the top and
// the scrolling detail at the bottom of the remaining width.

#include <memory>

#include "platform/uikit/View.h"

namespace ui {
class ImageView;
class Label;
class ScrollView;
}  // namespace ui

class OVRegisterTwoLabelView : public ui::View {
 public:
  static constexpr double kMaxDetailHeight = 150;

  explicit OVRegisterTwoLabelView(const ui::Rect& frame = {});

  std::shared_ptr<ui::ScrollView> scrollView;
  std::shared_ptr<ui::ImageView> iconView;
  std::shared_ptr<ui::Label> titleLable;
  std::shared_ptr<ui::Label> detailLabel;

  void layoutSubviews() override;
};
