/*
 * Converts cookies to and from an archived array of string dictionaries, and moves that archive
 * between the shared cookie storage and the standard user defaults. Saving takes a snapshot of the
 * whole store; restoring reads the same defaults key and rebuilds each cookie from its properties.
 * No state is held here, so a cookie changed after a save is not in the archive until the next
 * save.
 */
#include "kit/OVCookiesManager.h"

#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

ns::Data OVCookiesManager::archivedCookies(const std::vector<ns::HTTPCookie>& cookies) {
  ns::Value list = ns::Value::array();
  for (const auto& cookie : cookies) {
    ns::Value props = ns::Value::dict();
    for (const auto& [key, value] : cookie.properties())
      props.set(key, value);
    list.push(std::move(props));
  }
  // Dictionaries of strings always archive.
  return ns::KeyedArchiver::archivedDataWithRootObject(list).valueOr({});
}

std::optional<std::vector<ns::HTTPCookie>> OVCookiesManager::unarchiveCookies(
    const ns::Data& data) {
  auto root = ns::KeyedArchiver::unarchiveObject(data);
  if (!root || !root->isArray())
    return std::nullopt;
  std::vector<ns::HTTPCookie> cookies;
  for (const auto& item : root->items()) {
    ns::HTTPCookie::Properties props;
    // Only string values are carried over; other values are left out before the cookie is rebuilt.
    for (const auto& [key, value] : item.entries())
      if (value.isString())
        props[key] = value.string();
    if (auto cookie = ns::HTTPCookie::cookieWithProperties(props))
      cookies.push_back(std::move(*cookie));
  }
  return cookies;
}

void OVCookiesManager::saveHttpCookies() {
  auto defaults = ns::UserDefaults::standard();
  defaults->setData(archivedCookies(ns::HTTPCookieStorage::shared().allCookies()),
                    ov::kSessionCookiesKey);
  defaults->synchronize();
}

std::optional<std::vector<ns::HTTPCookie>> OVCookiesManager::httpCookies() {
  auto data = ns::UserDefaults::standard()->dataForKey(ov::kSessionCookiesKey);
  if (!data)
    return std::nullopt;
  return unarchiveCookies(*data);
}

void OVCookiesManager::setHttpCookies() {
  auto data = ns::UserDefaults::standard()->dataForKey(ov::kSessionCookiesKey);
  // Empty data, which archivedCookies gives when archiving fails, counts as nothing stored.
  if (!data || data->empty())
    return;
  if (auto cookies = unarchiveCookies(*data))
    ns::HTTPCookieStorage::shared().setCookies(*cookies);
}
