#pragma once
// One member of a group: the round avatar (placeholder "avatar_parents_other"
// until "img_url" loads) and the name, 75 points high.

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/uikit/TableViewCell.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class MemberListViewCell : public ui::TableViewCell {
 public:
  static constexpr double kRowHeight = 75;
  static constexpr const char* kPlaceholderImage = "avatar_parents_other";

  explicit MemberListViewCell(Style style = Style::Default, std::string reuseIdentifier = "");

  // Draws the member entry ("name", "img_url").
  void setGroupDict(const ns::Value& member);

  std::shared_ptr<ui::ImageView> avatarImageView;
  std::shared_ptr<ui::Label> nameLabel;
};
