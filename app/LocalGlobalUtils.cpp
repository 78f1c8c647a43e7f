/*
 * Tracks which child is current, falling back from the child stored in user defaults to the first
 * entry of the user info's students. The homework request depends on that choice: both its child
 * id and the key of its last-seen time come from it. Other helpers route links to the in-app web
 * screen or the system, lead to the pupils' app through a confirm dialog, and cache JSON as text.
 * State lives in user defaults and the shared user object, so one call influences another only
 * through those stores.
 */
#include "app/LocalGlobalUtils.h"


#include "app/Common/TMyPopAskView.h"
#include "app/FrameLinks.h"
#include "app/GlobalUtils.h"
#include "app/StartupSettings.h"
#include "app/TNetWorkManager.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "kit/Additions/ColorAdditions.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "web/NotiWebviewController.h"

namespace {

ns::Value students() {
  auto info = TUserModel::sharedUser()->userInfo();
  return ov::dict::objectForNULLKey(info, "students");
}

// A number, or a text holding one, as a 64-bit integer (0 otherwise): ids and
// creation times arrive in either form.
int64_t int64Of(const ns::Value& v) {
  if (v.isNumber()) return v.longLongValue();
  if (!v.isString()) return 0;
  try {
    // stoll throws on text that does not start with a number and on values beyond 64 bits; both
    // end as 0. It stops at the first non-digit, so "12ab" gives 12.
    return std::stoll(v.string());
  } catch (...) {
    return 0;
  }
}

// The number 42 and the text "42" give the same id, so lookups need not care which form the server
// sent.
int64_t idOf(const ns::Value& child) {
  return int64Of(child["student_id"]);
}


}  // namespace

ns::Value LocalGlobalUtils::getCurrentChildren() {
  auto defaults = ns::UserDefaults::standard();
  auto stored = defaults->objectForKey(kSelectedChildKey);
  // A non-empty stored child wins without being looked up in the students list; a new choice takes
  // effect only once it is stored.
  if (stored.isDictionary() && stored.count() > 0) return stored;
  auto list = students();
  if (list.isArray() && list.count() > 0 && list.at(0).isDictionary()) {
    // Nulls are replaced before storing because user defaults take property-list values, which
    // have no null. Reading can therefore write: the first student stays current on later calls
    // even if the list order changes.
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
    // The dictionary test must come first, since idOf reads the entry by key.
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
      // A pure lookup: unlike selectChildrenInfo it leaves the stored selection as it is.
      if (child.isDictionary() && idOf(child) == sid) return GlobalUtils::nullDic(child);
    }
  }
  return ns::Value::dict();
}

uint64_t LocalGlobalUtils::checkLoginStatus() {
  auto info = TUserModel::sharedUser()->userInfo();
  if (!info.isDictionary() || info.count() == 0) return 2;
  auto list = ov::dict::objectForNULLKey(info, "students");
  // A missing or non-array "students" counts as no children and gives 1, the same as an empty
  // array.
  return list.isArray() && list.count() > 0 ? 0 : 1;
}

std::string LocalGlobalUtils::getCurrentUserId() {
  auto info = TUserModel::sharedUser()->userInfo();
  // Tested before the key lookup, so that no user info and a missing id stay distinguishable.
  if (info.isNil()) return "(null)";
  return ov::dict::objectForNULLKey(info, "user_id").description();
}

void LocalGlobalUtils::saveCacheJsonData(const ns::Value& object, const std::string& key) {
  auto text = ns::JSON::write(object);
  // When the value cannot be written as JSON, the text stored earlier under the key stays.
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
    // This path needs no navigation stack, so an outside link opens even when nav is null.
    ui::Application::shared().openURL(url);
    return;
  }
  if (!nav) return;
  auto web = std::make_shared<NotiWebviewController>();
  // The fields are filled in before the push, so the screen has them by the time it appears.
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
  // With nothing stored the comparison is false, so the first call sends the event and records the
  // day.
  if (defaults->stringForKey(kSendTextMessageTimeKey) == today) return;
  TVorClick::event("communi", "class_chat_talk");
  defaults->setString(today, kSendTextMessageTimeKey);
}

std::optional<std::string> LocalGlobalUtils::studentAppLink(const std::string& type) {
  std::string linkType;
  // An unknown type yields no link, which openStudentApp treats just like an app that cannot be
  // opened.
  if (type == kOpenStudentAppMain)
    linkType = "home";
  else if (type == kOpenStudentAppRecord)
    linkType = "learningRecord";
  else
    return std::nullopt;
  return StartupSettings::studentAppScheme() + "://student?from=OrvantaParent&type=" + linkType;
}

std::shared_ptr<TMyPopAskView> LocalGlobalUtils::showStudentAppAsk(bool installed,
                                                                   std::function<void()> confirm) {
  auto ask = std::make_shared<TMyPopAskView>();
  auto title = ask->titleLable();
  title->setText(installed ? kOpenStudentAppText : kInstallStudentAppText);
  title->setTextColor(ov::color::colorWithHex("3b3c47").value_or(ui::Color::blackColor()));
  title->setFont(ui::Font::systemFontOfSize(150.0 / 7));
  // 0 lines means no limit, so the long texts wrap instead of being cut off.
  title->setNumberOfLines(0);
  ask->confirmBlock = std::move(confirm);
  ask->show();
  return ask;
}

void LocalGlobalUtils::openStudentApp(const std::string& type) {
  auto link = studentAppLink(type);
  if (link && ui::Application::shared().canOpenURL(*link)) {
    // The dialog runs its block after this function has returned, so the block holds its own copy
    // of the link.
    std::string url = *link;
    showStudentAppAsk(true, [url] {
      ui::Application::shared().openURL(url);
      TVorClick::event("hwstatus", "gotostu_success");
    });
    return;
  }
  FrameLinks::console("The pupils' app cannot be opened (type " + type + ")");
  // Sent before the dialog, whatever the user then chooses; the success event above waits for the
  // confirm button.
  TVorClick::event("hwstatus", "gotostu_fail");
  showStudentAppAsk(false, [] {
    ui::Application::shared().openURL(StartupSettings::studentAppDownloadUrl());
    TVorClick::event("hwstatus_down_stu", "download_recommend_appstore");
  });
}

void LocalGlobalUtils::requestAllNumMsg(const ns::Value& request,
                                        std::function<void(const ns::Value& items)> callback) {
  const std::string type = request["type"].description();
  auto defaults = ns::UserDefaults::standard();
  ns::Value params = ns::Value::dict();
  std::string listKey;
  ns::Value referenceTime;
  if (type == "HOMEWORK") {
    std::string sid = std::to_string(getCurrentChildrenId());
    // The last-seen time is kept per child: for child 42 the key is "lastHomeworkCreateTime42".
    // Without a stored time the request sends "".
    auto last = defaults->stringForKey(std::string(kLastHomeworkCreateTimeKey) + sid);
    params.set("sid", sid);
    params.set("time", last.value_or(""));
    listKey = "list";
    referenceTime = ns::Value(last.value_or(""));
  } else if (type == "REMINDER") {
    // Only the first page of ten is asked for, so older notices are not considered.
    params.set("size", "10");
    params.set("page", "0");
    params.set("type", "REMINDER");
    listKey = "messages";
    referenceTime = defaults->objectForKey(kLastMsgCreateTimeKey);
  }
  TNetWorkManager::sharedClient()->httpPostRequset(
      request["requestUrl"].description(), params,
      [type, listKey, referenceTime, callback](const ns::Value& reply) {
        if (reply["result"].description() != "success" || !callback) return;
        if (type == "HOMEWORK") {
          // The length of the array is the answer: a count of 3 gives three "1" texts, a count of
          // 0 an empty array.
          ns::Value ones = ns::Value::array();
          for (int64_t i = 0; i < reply["count"].longLongValue(); ++i) ones.push(ns::Value("1"));
          callback(ones);
          return;
        }
        ns::Value list = listKey.empty() ? ns::Value() : reply[listKey];
        // From here on the callback gets an array, never nil, so nil remains the sign of a failed
        // request. A type other than the two above has no list key and ends with an empty array.
        if (!list.isArray()) list = ns::Value::array();
        if (list.count() == 0 || !GlobalUtils::isLegalString(ns::Value(referenceTime.description()))) {
          callback(list);
          return;
        }
        const int64_t after = int64Of(referenceTime);
        ns::Value newer = ns::Value::array();
        if (type == "REMINDER") {
          // Strictly later: with a stored time of 1000, notices created at 900 and 1000 are
          // dropped and one at 1001 is kept. An unreadable creation time counts as 0.
          for (const auto& item : list.items())
            if (item.isDictionary() && int64Of(item["createTime"]) > after) newer.push(item);
        }
        callback(newer);
      },
      [callback](const std::string&) {
        if (callback) callback(ns::Value());
      });
}
