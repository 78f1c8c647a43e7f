#pragma once
// A row of the class-group list, 75 points high: the round icon, the title,
// the second line, the unread badge or dot and the disclosure arrow. It
// draws a group entry (has "quil_lon_group_id") or an extra-tab entry (has
// "ext_tab_type" and no group id); any other entry leaves it as it was.

#include <memory>

#include "platform/foundation/Value.h"
#include "platform/uikit/TableViewCell.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class HomeGroupListViewCell : public ui::TableViewCell {
 public:
  static constexpr double kRowHeight = 75;
  static constexpr const char* kGroupImage = "chat_group";
  static constexpr const char* kLockedGroupImage = "chat_group_unable";
  static constexpr const char* kNoticesTabImage = "icon_message";
  static constexpr const char* kTabImage = "icon_news";
  static constexpr const char* kArrowImage = "uc_next_gray.png";
  static constexpr const char* kManyUnreadText = "99+";

  explicit HomeGroupListViewCell(Style style = Style::Default, std::string reuseIdentifier = "");

  void setGroupDict(const ns::Value& entry);

  std::shared_ptr<ui::ImageView> iconImageView;
  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::Label> detailLabel;
  std::shared_ptr<ui::Label> unreadLabel;
  std::shared_ptr<ui::ImageView> arrowImageView;

 private:
  void drawGroup(const ns::Value& entry);
  void drawExtTab(const ns::Value& entry);
  // The title at its place for a second line that is, or is not, there.
  void placeTitle(bool hasSecondLine);
  // The 9 x 9 unread dot, shown or hidden.
  void showDot(bool shown);
};
