#include "chat/HomeGroupListViewCell.h"

#include <string>

#include "app/GlobalUtils.h"
#include "chat/ChatStyle.h"
#include "chat/HomeGroupListView.h"
#include "im/client/QXChatManager.h"
#include "im/client/QXClient.h"
#include "im/client/QXEnumerations.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/ImageDownloader.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

namespace {

using List = HomeGroupListView;

double screenWidth() {
  return ui::Screen::main().bounds().width();
}

std::string entryText(const ns::Value& entry, const char* key) {
  return ov::dict::objectForNULLKey(entry, key).description();
}

bool entryFlag(const ns::Value& entry, const char* key) {
  return ov::dict::boolValueForKey(entry, key, false);
}

}  // namespace

HomeGroupListViewCell::HomeGroupListViewCell(Style style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
  const double W = screenWidth();
  setBackgroundColor(ui::Color::whiteColor());
  selectedBackgroundView = std::make_shared<ui::View>(ui::Rect{0, 0, W, kRowHeight});
  selectedBackgroundView->setBackgroundColor(chat::hexColor("f9f9f9"));

  iconImageView = std::make_shared<ui::ImageView>(ui::Rect{15, 12, 50, 50});
  iconImageView->layer().cornerRadius = 25;
  iconImageView->setClipsToBounds(true);
  contentView()->addSubview(iconImageView);

  titleLabel = std::make_shared<ui::Label>(ui::Rect{80, 10, W - 129, 30});
  titleLabel->setTextColor(chat::hexColor("3b3e47"));
  titleLabel->setFont(ui::Font::systemFontOfSize(chat::scaledFontSize(17)));
  contentView()->addSubview(titleLabel);

  detailLabel = std::make_shared<ui::Label>(ui::Rect{80, 40, W - 129, 20});
  detailLabel->setTextColor(chat::hexColor("83858a"));
  detailLabel->setFont(ui::Font::systemFontOfSize(chat::scaledFontSize(12)));
  contentView()->addSubview(detailLabel);

  unreadLabel = std::make_shared<ui::Label>(ui::Rect{W - 44, 33, 9, 9});
  unreadLabel->setBackgroundColor(chat::hexColor("fa7547"));
  unreadLabel->layer().cornerRadius = 4.5;
  unreadLabel->setClipsToBounds(true);
  unreadLabel->setTextAlignment(ui::TextAlignment::Center);
  unreadLabel->setTextColor(ui::Color::whiteColor());
  unreadLabel->setFont(ui::Font::systemFontOfSize(chat::scaledFontSize(11)));
  unreadLabel->setHidden(true);
  contentView()->addSubview(unreadLabel);

  arrowImageView = std::make_shared<ui::ImageView>(ui::Rect{W - 25, 31, 7, 12});
  arrowImageView->setImage(ui::Image::named(kArrowImage));
  contentView()->addSubview(arrowImageView);
}

void HomeGroupListViewCell::setGroupDict(const ns::Value& entry) {
  if (entry.contains(List::kGroupIdKey))
    drawGroup(entry);
  else if (entry.contains(List::kExtTabTypeKey))
    drawExtTab(entry);
}

void HomeGroupListViewCell::placeTitle(bool hasSecondLine) {
  titleLabel->setFrame({80, hasSecondLine ? 10.0 : 22.0, screenWidth() - 129, 30});
}

void HomeGroupListViewCell::showDot(bool shown) {
  unreadLabel->setFrame({screenWidth() - 44, 33, 9, 9});
  unreadLabel->layer().cornerRadius = 4.5;
  unreadLabel->setText("");
  unreadLabel->setHidden(!shown);
}

void HomeGroupListViewCell::drawGroup(const ns::Value& entry) {
  const ns::Value id = ov::dict::objectForNULLKey(entry, List::kGroupIdKey);
  const ns::Value second = ov::dict::objectForNULLKey(entry, List::kGroupExtInfoKey);
  titleLabel->setText(entryText(entry, List::kGroupNameKey));
  detailLabel->setText(second.description());
  placeTitle(GlobalUtils::isLegalString(second));

  const bool openable =
      (entryFlag(entry, List::kOrganizationGroupKey) || entryFlag(entry, List::kGroupOpenAvailableKey)) &&
      GlobalUtils::isLegalString(id);
  titleLabel->setTextColor(chat::hexColor(openable ? "3b3e47" : "83858a"));
  svc::ImageDownloader::shared().setImageWithURL(
      iconImageView, entryText(entry, List::kGroupIconKey),
      ui::Image::named(openable ? kGroupImage : kLockedGroupImage));
  // The conversation exists from now on, so its unread count and latest
  // message are tracked.
  if (openable)
    if (auto manager = QXClient::sharedClient().chatManager())
      manager->getConversation(id.description(), QXConversationTypeGroupChat, true);

  detailLabel->setTextColor(
      chat::hexColor(entryFlag(entry, List::kGroupExtInfoIsNewKey) ? "fa7547" : "83858a"));
  showDot(ov::dict::longLongValueForKey(entry, List::kGroupUnreadKey, 0) > 0);
}

void HomeGroupListViewCell::drawExtTab(const ns::Value& entry) {
  const int64_t n = ov::dict::longLongValueForKey(entry, List::kExtTabMessageTypeKey, 0);
  auto defaults = ns::UserDefaults::standard();
  const int64_t count = defaults->integerForKey(List::extTabMessageCountKey(n));
  const bool show = defaults->boolForKey(List::extTabMessageShowKey(n));

  const ns::Value second = ov::dict::objectForNULLKey(entry, List::kExtTabExtInfoKey);
  titleLabel->setText(entryText(entry, List::kExtTabNameKey));
  titleLabel->setTextColor(chat::hexColor("3b3e47"));
  detailLabel->setText(second.description());
  detailLabel->setTextColor(chat::hexColor("83858a"));
  placeTitle(GlobalUtils::isLegalString(second));

  const bool notices = ov::dict::longLongValueForKey(entry, List::kExtTabTypeKey, -1) == 2;
  svc::ImageDownloader::shared().setImageWithURL(
      iconImageView, entryText(entry, List::kExtTabIconKey),
      ui::Image::named(notices ? kNoticesTabImage : kTabImage));

  if (!show) {
    showDot(count > 0);
    return;
  }
  const double W = screenWidth();
  unreadLabel->layer().cornerRadius = 10;
  if (count < 100) {
    unreadLabel->setFrame({W - 54, 27, 20, 20});
    unreadLabel->setText(std::to_string(count));
    unreadLabel->setHidden(count <= 0);
  } else {
    unreadLabel->setFrame({W - 64, 27, 30, 20});
    unreadLabel->setText(kManyUnreadText);
    unreadLabel->setHidden(false);
  }
}
