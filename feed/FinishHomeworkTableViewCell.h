#pragma once
// The card of finished homework waiting for the teacher's check: the
// completion page and sending the teacher a flower.

#include <memory>
#include <string>

#include "feed/HomeworkBaseTableViewCell.h"

class FinishHomeworkTableViewCell : public HomeworkBaseTableViewCell {
 public:
  static constexpr const char* kSendFlowerPath = "parent/flower/sendflower.vpage";

  FinishHomeworkTableViewCell(Style style, std::string reuseIdentifier);
  void setMessageModel(const std::shared_ptr<HomeworkDynamicModel>& model) override;
  void detailButtonAction();
  // Sends a flower to the teacher.
  void homeworkButtonAction();

  std::shared_ptr<ui::Button> detailButton;
  std::shared_ptr<ui::Button> homeworkButton;
  std::shared_ptr<ui::ImageView> jianchaImageView;
  std::shared_ptr<ui::Label> jianchaLabel;
  std::shared_ptr<ui::Label> sendedFlowerLabel;
};
