#pragma once
// One member of a group without class, on the class member row (round
// avatar, name): a remove button at the left edge, shown only in edit mode
// on a row outside the first section (collapsed to nothing otherwise), and
// the owner badge "manager" after the name of an owner. The name is as wide
// as its text, capped by the room the row leaves.

#include <cstdint>
#include <memory>

#include "chat/MemberListViewCell.h"

namespace ui {
class Button;
}

class NoClassMemberListViewCellDelegate {
 public:
  virtual ~NoClassMemberListViewCellDelegate() = default;
  // The remove button of a row was tapped; its tag is the row.
  virtual void didSelectedDeleteButton(const std::shared_ptr<ui::Button>& button) = 0;
};

class NoClassMemberListViewCell : public MemberListViewCell {
 public:
  static constexpr double kDeleteButtonSize = 21;
  static constexpr double kBadgeWidth = 50;
  static constexpr double kBadgeHeight = 17;

  explicit NoClassMemberListViewCell(Style style = Style::Default,
                                     std::string reuseIdentifier = "");

  // Set these first: setting the member lays the row out.
  bool isEditing = false;
  int64_t section = 0;
  bool isOwner = false;
  std::weak_ptr<NoClassMemberListViewCellDelegate> delegate;

  void setGroupDict(const ns::Value& member);
  const ns::Value& groupDict() const { return groupDict_; }
  // The remove button's action: tells the delegate.
  void deleteMember();

  std::shared_ptr<ui::Button> delBtn;
  std::shared_ptr<ui::ImageView>& groupImageView = avatarImageView;
  std::shared_ptr<ui::Label>& titleLabel = nameLabel;
  std::shared_ptr<ui::ImageView> managerImageView;

 private:
  ns::Value groupDict_;
};
