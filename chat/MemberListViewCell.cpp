#include "chat/MemberListViewCell.h"

#include "chat/ChatStyle.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "platform/services/ImageDownloader.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

MemberListViewCell::MemberListViewCell(Style style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
  const double W = ui::Screen::main().bounds().width();
  setBackgroundColor(ui::Color::whiteColor());

  avatarImageView = std::make_shared<ui::ImageView>(ui::Rect{15, 15, 45, 45});
  avatarImageView->layer().cornerRadius = 22;
  avatarImageView->setClipsToBounds(true);
  contentView()->addSubview(avatarImageView);

  nameLabel = std::make_shared<ui::Label>(ui::Rect{75, 0, W - 75, kRowHeight});
  nameLabel->setTextColor(chat::hexColor("3b3e47"));
  nameLabel->setFont(ui::Font::systemFontOfSize(chat::scaledFontSize(15)));
  contentView()->addSubview(nameLabel);
}

void MemberListViewCell::setGroupDict(const ns::Value& member) {
  svc::ImageDownloader::shared().setImageWithURL(
      avatarImageView, ov::dict::objectForNULLKey(member, "img_url").description(),
      ui::Image::named(kPlaceholderImage));
  nameLabel->setText(ov::dict::objectForNULLKey(member, "name").description());
}
