#pragma once
// The server-defined card (common template or recommended radio): its title
// on the left and, for an item with a link, "查看详情" to the link for the
// shown child.

#include <memory>
#include <string>

#include "feed/HomeworkBaseTableViewCell.h"

class HomeworkCommonViewCell : public HomeworkBaseTableViewCell {
 public:
  HomeworkCommonViewCell(Style style, std::string reuseIdentifier);
  void setMessageModel(const std::shared_ptr<HomeworkDynamicModel>& model) override;
  void homeworkButtonAction();

  std::shared_ptr<ui::Button> homeworkButton;
  std::string homeworkDynamicType;
};
