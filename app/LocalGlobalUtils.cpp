#include "app/LocalGlobalUtils.h"

#include "app/GlobalUtils.h"
#include "app/StartupSettings.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/NavigationController.h"
#include "web/NotiWebviewController.h"

namespace {

ns::Value students() {
  auto info = TUserModel::sharedUser()->userInfo();
  return ov::dict::objectForNULLKey(info, "students");
}

int64_t idOf(const ns::Value& child) {
  const auto& v = child["student_id"];
  if (v.isNumber()) return v.longLongValue();
  if (v.isString()) {
    try {
      return std::stoll(v.string());
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

}  // namespace

ns::Value LocalGlobalUtils::getCurrentChildren() {
  auto defaults = ns::UserDefaults::standard();
  auto stored = defaults->objectForKey(kSelectedChildKey);
  if (stored.isDictionary() && stored.count() > 0) return stored;
  auto list = students();
  if (list.isArray() && list.count() > 0 && list.at(0).isDictionary()) {
    auto first = GlobalUtils::nullDic(list.at(0));
    defaults->setObject(first, kSelectedChildKey);
    return first;
  }
  return ns::Value::dict();
}

int64_t LocalGlobalUtils::getCurrentChildrenId() {
  return idOf(getCurrentChildren());
}

void LocalGlobalUtils::saveCurrentChildren(const ns::Value& child) {
  if (!child.isDictionary()) return;
  auto defaults = ns::UserDefaults::standard();
  defaults->setObject(GlobalUtils::nullDic(child), kSelectedChildKey);
  defaults->synchronize();
}

void LocalGlobalUtils::selectChildrenInfo(const ns::Value& children, int64_t sid) {
  if (!children.isArray()) return;
  for (const auto& child : children.items()) {
    if (child.isDictionary() && idOf(child) == sid) {
      saveCurrentChildren(child);
      return;
    }
  }
}

ns::Value LocalGlobalUtils::getChildrenFromSid(int64_t sid) {
  auto list = students();
  if (list.isArray()) {
    for (const auto& child : list.items()) {
      if (child.isDictionary() && idOf(child) == sid) return GlobalUtils::nullDic(child);
    }
  }
  return ns::Value::dict();
}

uint64_t LocalGlobalUtils::checkLoginStatus() {
  auto info = TUserModel::sharedUser()->userInfo();
  if (!info.isDictionary() || info.count() == 0) return 2;
  auto list = ov::dict::objectForNULLKey(info, "students");
  return list.isArray() && list.count() > 0 ? 0 : 1;
}

std::string LocalGlobalUtils::getCurrentUserId() {
  auto info = TUserModel::sharedUser()->userInfo();
  if (info.isNil()) return "(null)";
  return ov::dict::objectForNULLKey(info, "user_id").description();
}

void LocalGlobalUtils::saveCacheJsonData(const ns::Value& object, const std::string& key) {
  auto text = ns::JSON::write(object);
  if (!text.ok()) return;
  auto defaults = ns::UserDefaults::standard();
  defaults->setString(text.value(), key);
  defaults->synchronize();
}

ns::Value LocalGlobalUtils::getCacheJsonData(const std::string& key) {
  auto text = ns::UserDefaults::standard()->stringForKey(key);
  if (!text) return {};
  auto parsed = ns::JSON::parse(*text);
  return parsed.ok() ? parsed.value() : ns::Value();
}

void LocalGlobalUtils::webViewPage(const ns::Value& page,
                                   const std::shared_ptr<ui::NavigationController>& nav) {
  std::string url = page["url"].description();
  if (!GlobalUtils::isLegalString(ns::Value(url))) return;
  if (!StartupSettings::isInAppWebLink(url)) {
    ui::Application::shared().openURL(url);
    return;
  }
  if (!nav) return;
  auto web = std::make_shared<NotiWebviewController>();
  web->linkUrl = url;
  web->isShare = page["shareType"].description() == kShareViewType;
  web->shareContent = page["shareContent"].description();
  web->shareUrl = page["shareUrl"].description();
  web->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(web, true);
}

void LocalGlobalUtils::isNeedVorClickForSendTextMessage() {
  ns::DateFormatter f;
  f.setDateFormat("YYYYMMdd");
  std::string today = f.stringFromDate(dispatch::Clock::wallSeconds());
  auto defaults = ns::UserDefaults::standard();
  if (defaults->stringForKey(kSendTextMessageTimeKey) == today) return;
  TVorClick::event("communi", "class_chat_talk");
  defaults->setString(today, kSendTextMessageTimeKey);
}
