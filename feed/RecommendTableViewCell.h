#pragma once
// The recommendation card of the homework feed ("跟读分享"): date line, the
// teacher's name and words, the audio rows, then the flower board or the
// praise summary, a dashed line and the praise button. The cell's height is
// the card's bottom; the feed uses it as the row height.

#include <memory>
#include <string>

#include "platform/uikit/TableViewCell.h"

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui
class HomeworkDescriptionView;
class HomeworkDynamicModel;
class HomeworkTableViewCellDelegate;
class RadioRecommendView;

class RecommendTableViewCell : public ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "messageCell_recommend";
  static constexpr const char* kPraisePath = "parent/homework/praise.vpage";

  RecommendTableViewCell(Style style, std::string reuseIdentifier);

  // Fills and lays out the card. Once a praise succeeded the stored item is
  // kept and the audio rows are not built again.
  void setMessageModel(const std::shared_ptr<HomeworkDynamicModel>& item);
  // The praise button's action.
  void homeworkButtonAction();

  std::shared_ptr<HomeworkDynamicModel> messageModel;
  bool isSetMessageModel = false;
  // Hears that a praise changed the card's height.
  std::weak_ptr<HomeworkTableViewCellDelegate> delegate;

  std::shared_ptr<ui::Label> timeLabel;
  std::shared_ptr<ui::View> cardView;
  std::shared_ptr<ui::ImageView> watermark;
  std::shared_ptr<ui::Label> headerLabel;
  std::shared_ptr<ui::Label> teacherNameLabel;
  std::shared_ptr<ui::Label> contentLabel;
  std::shared_ptr<RadioRecommendView> radioView;
  std::shared_ptr<ui::View> praiseBox;
  std::shared_ptr<ui::ImageView> zanImage;
  std::shared_ptr<ui::Label> interactTabLabel;
  std::shared_ptr<ui::Label> interactDescriptionLabel;
  std::shared_ptr<HomeworkDescriptionView> descriptionView;
  std::shared_ptr<ui::ImageView> dashedLine;
  std::shared_ptr<ui::Button> praiseButton;
};
