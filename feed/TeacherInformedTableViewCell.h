#pragma once
// The teacher notice card: its expiry as header, the "通知" badge and, for a
// notice with a link, "查看详情" to the link for the shown child.

#include <memory>

#include "feed/HomeworkBaseTableViewCell.h"

class TeacherInformedTableViewCell : public HomeworkBaseTableViewCell {
 public:
  TeacherInformedTableViewCell(Style style, std::string reuseIdentifier);
  void setMessageModel(const std::shared_ptr<HomeworkDynamicModel>& model) override;
  void homeworkButtonAction();

  std::shared_ptr<ui::Button> homeworkButton;
};
