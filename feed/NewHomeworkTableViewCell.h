#pragma once
// The card of new or overdue homework: its details page, and starting or
// making up the homework in the pupils' app.

#include <memory>
#include <string>

#include "feed/HomeworkBaseTableViewCell.h"

class NewHomeworkTableViewCell : public HomeworkBaseTableViewCell {
 public:
  NewHomeworkTableViewCell(Style style, std::string reuseIdentifier);
  void setMessageModel(const std::shared_ptr<HomeworkDynamicModel>& model) override;
  void detailButtonAction();
  void homeworkButtonAction();

  std::shared_ptr<ui::Button> detailButton;
  std::shared_ptr<ui::Button> homeworkButton;
};
