/*
 * Extends the base card with a single button whose title, colour and action depend on a private
 * test of the model's homework plan.
 */
#pragma once
// The card of checked homework: its report page.

#include <memory>
#include <string>

#include "feed/HomeworkBaseTableViewCell.h"

class HomeworkInspectionTableViewCell : public HomeworkBaseTableViewCell {
 public:
  HomeworkInspectionTableViewCell(Style style, std::string reuseIdentifier);
  void setMessageModel(const std::shared_ptr<HomeworkDynamicModel>& model) override;
  void homeworkButtonAction();

  std::shared_ptr<ui::Button> homeworkButton;

 private:
  bool isCheckedPlan() const;
};
