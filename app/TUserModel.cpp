/*
 * Keeps the signed-in parent's state in user defaults and answers questions about it by reading
 * that store afresh, so there is no cached copy to keep in step. The user info passes through a
 * keyed archive in both directions, and the session key, the user id and the login check are
 * derived from what comes out. Signing out clears cookies, user info and the current child, and
 * raises a process-wide counter.
 */
#include "app/TUserModel.h"

#include <atomic>

#include "app/AppConfig.h"
#include "app/AppHooks.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "kit/OVCookiesManager.h"
#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/UserDefaults.h"

std::shared_ptr<TUserModel> TUserModel::sharedUser() {
  // Process-wide: never destroyed, so nothing alive at exit finds it gone.
  static const auto* shared = new std::shared_ptr<TUserModel>(std::make_shared<TUserModel>());
  return *shared;
}

void TUserModel::setUserInfo(const ns::Value& info) {
  const ns::Value copy = info.isNil() ? ns::Value::dict() : info;
  // Archiving comes before the removal below, so a failure here leaves the old info untouched.
  auto data = ns::KeyedArchiver::archivedData(copy, kUserInfoArchiveKey);
  if (!data)
    return;
  auto defaults = ns::UserDefaults::standard();
  defaults->removeObjectForKey(kUserInfoKey);
  defaults->setData(*data, kUserInfoKey);
}

ns::Value TUserModel::userInfo() const {
  auto data = ns::UserDefaults::standard()->dataForKey(kUserInfoKey);
  if (!data)
    return {};
  auto value = ns::KeyedArchiver::unarchiveObject(*data, kUserInfoArchiveKey);
  // Anything other than a dictionary reads as nil, so the methods below need not handle other
  // types.
  if (!value || !value->isDictionary())
    return {};
  return *value;
}

void TUserModel::addUserOtherInfo(const ns::Value& info) {
  ns::Value merged = userInfo();
  if (!merged.isDictionary())
    merged = ns::Value::dict();
  merged.merge(info);
  setUserInfo(merged);
}

std::string TUserModel::getSessionKey() const {
  const ns::Value info = userInfo();
  // Covers both nil and the empty dictionary that setUserInfo stores for nil.
  if (!info.isDictionary() || info.count() == 0)
    return "";
  return ov::dict::objectForNULLKey(info, "session_key").description();
}

std::optional<std::string> TUserModel::userId() const {
  const ns::Value info = userInfo();
  if (info.isNil())
    return std::nullopt;
  const ns::Value& id = info["user_id"];
  // Servers may send the id as text or number; 42 and "42" both give "42". The text check below
  // also drops the printed forms of a null that was stored as a string.
  if (!id.isString() && !id.isNumber())
    return std::nullopt;
  std::string text = id.description();
  if (text.empty() || text == "(null)" || text == "<null>")
    return std::nullopt;
  return text;
}

bool TUserModel::isLogin() const {
  // Both halves are needed: user info without saved cookies does not count as signed in.
  return userId().has_value() && httpCookies().has_value();
}

void TUserModel::saveHttpCookies() {
  OVCookiesManager::saveHttpCookies();
}

std::optional<std::vector<ns::HTTPCookie>> TUserModel::httpCookies() const {
  return OVCookiesManager::httpCookies();
}

void TUserModel::setHttpCookies() {
  OVCookiesManager::setHttpCookies();
}

namespace {
// Atomic because it may be read from other threads than the one signing out. A request sent at
// count 3 whose reply finds 4 belongs to a session that has ended.
std::atomic<uint64_t> signOuts{0};
}  // namespace

uint64_t TUserModel::signOutCount() {
  return signOuts.load();
}

void TUserModel::logout() {
  // Raised before anything is cleared, so a reply checked during the clean-up already sees the
  // session as over.
  ++signOuts;
  auto& storage = ns::HTTPCookieStorage::shared();
  // The saved list must be read before its key is removed further down. These cookies go whatever
  // their domain; the second loop is limited to the platform's domains and leaves other sites'
  // cookies alone.
  if (auto saved = httpCookies())
    for (const auto& cookie : *saved)
      storage.deleteCookie(cookie);
  // Cookies a server set after the last save are part of the session too.
  for (const auto& cookie : storage.allCookies())
    if (AppConfig::isPlatformCookieDomain(cookie.domain))
      storage.deleteCookie(cookie);

  auto defaults = ns::UserDefaults::standard();
  defaults->removeObjectForKey(ov::kSessionCookiesKey);
  // Writes out the cookie removal first. If the process ends before the rest, the user info may
  // survive, but isLogin() is false without saved cookies.
  defaults->synchronize();
  defaults->removeObjectForKey(kUserInfoKey);
  AppHooks::setDeviceAlias(ns::Value::array());
  defaults->removeObjectForKey(kSelectedChildKey);
  defaults->synchronize();
}
