#pragma once
// The star award card: a star icon, "星星奖励" and the way to the star ranking page.

#include <memory>

#include "feed/HomeworkBaseTableViewCell.h"

class StarAwardsTableViewCell : public HomeworkBaseTableViewCell {
 public:
  StarAwardsTableViewCell(Style style, std::string reuseIdentifier);
  void setMessageModel(const std::shared_ptr<HomeworkDynamicModel>& model) override;
  void homeworkButtonAction();

  std::shared_ptr<ui::ImageView> iconImageView;
  std::shared_ptr<ui::Button> homeworkButton;
};
