#include "chat/NoClassMemberListViewCell.h"

#include <algorithm>

#include "kit/Additions/DictionaryAdditions.h"
#include "kit/Additions/StringAdditions.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

namespace {
constexpr double kLeft = 15;
constexpr double kAvatarSize = 45;
constexpr double kNameGap = 15;
constexpr double kNameFontSize = 16;
}  // namespace

NoClassMemberListViewCell::NoClassMemberListViewCell(Style style, std::string reuseIdentifier)
    : MemberListViewCell(style, std::move(reuseIdentifier)) {
  delBtn = std::make_shared<ui::Button>(ui::Rect{0, 0, 0, 0});
  delBtn->setImage(ui::Image::named("deleteMember"), ui::kControlStateNormal);
  delBtn->addTarget(
      this, [this](ui::Control&) { deleteMember(); }, ui::kControlEventTouchUpInside);
  contentView()->addSubview(delBtn);

  nameLabel->setFont(ui::Font::systemFontOfSize(kNameFontSize));

  managerImageView = std::make_shared<ui::ImageView>(ui::Rect{0, 0, kBadgeWidth, kBadgeHeight});
  managerImageView->setImage(ui::Image::named("manager"));
  managerImageView->setHidden(true);
  contentView()->addSubview(managerImageView);
}

void NoClassMemberListViewCell::setGroupDict(const ns::Value& member) {
  groupDict_ = member;
  MemberListViewCell::setGroupDict(member);

  const bool removable = isEditing && section != 0;
  const double del = removable ? kDeleteButtonSize : 0;
  delBtn->setFrame({kLeft, (kRowHeight - del) / 2, del, del});
  delBtn->setHidden(!removable);

  const double avatarX = delBtn->frame().maxX() + (removable ? 10 : 0);
  avatarImageView->setFrame({avatarX, (kRowHeight - kAvatarSize) / 2, kAvatarSize, kAvatarSize});

  const double W = ui::Screen::main().bounds().width();
  const double avatarRight = avatarImageView->frame().maxX();
  const double cap = W - avatarRight - 30 - (isOwner ? 60 : 0);
  const double textWidth = ov::str::qdSizeWithFont(nameLabel->text(), nameLabel->font(),
                                                    {100000, kRowHeight})
                               .width;
  const double nameWidth = std::max(0.0, std::min(textWidth, cap));
  nameLabel->setFrame({avatarRight + kNameGap, 0, nameWidth, kRowHeight});

  managerImageView->setHidden(!isOwner);
  managerImageView->setFrame({nameLabel->frame().maxX() + 10, (kRowHeight - kBadgeHeight) / 2,
                              kBadgeWidth, kBadgeHeight});
}

void NoClassMemberListViewCell::deleteMember() {
  if (auto d = delegate.lock())
    d->didSelectedDeleteButton(delBtn);
}
