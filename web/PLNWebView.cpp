/*
 * Turns each page request into the GET that the base web view really loads. URLs that
 * isInAppWebLink rejects go on undecorated and skip the cookie steps; the others pass through
 * decoratedURL first. The saved cookies, then "sid", enter the shared store before the base class
 * starts the load, so that the page's first request can carry them.
 */
#include "web/PLNWebView.h"

#include "app/AppConfig.h"
#include "app/GlobalUtils.h"
#include "app/LocalGlobalUtils.h"
#include "app/StartupSettings.h"
#include "app/TBaseViewController.h"
#include "app/TUserModel.h"
#include "platform/foundation/HTTPCookie.h"
#include "platform/foundation/HTTPCookieStorage.h"

namespace {

constexpr const char* kVersionKey = "app_version=";

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string PLNWebView::decoratedURL(const std::string& url) {
  const std::string version = GlobalUtils::getAppVersion().value_or("");
  const std::string client =
      std::string(kVersionKey) + version + "&client_type=mobile&client_name=OrvantaParent";
  const std::string rest =
      "&imei=" + GlobalUtils::getDeviceIMei() + "&env=" + kBuildEnvironmentName;

  // The query: after the first "?" and before the fragment.
  const size_t hash = url.find('#');
  const size_t mark = url.find('?');
  // A "?" inside the fragment starts no query: "a#b?c" has hash 1 and mark 3, so it takes this
  // branch. Without "#", hash is npos, the largest size_t, and no real mark exceeds it.
  if (mark == std::string::npos || mark > hash)
    return url + "?" + client + rest;
  const std::string query =
      url.substr(mark + 1, hash == std::string::npos ? std::string::npos : hash - mark - 1);
  // With version "1.2", "p?app_version=" becomes "p?app_version=1.2&imei=...".
  if (endsWith(query, kVersionKey))
    return url + version + rest;
  if (query.find(client) != std::string::npos)
    return url + rest;
  return url + "&" + client + rest;
}

void PLNWebView::loadRequest(const ns::HttpRequest& request) {
  if (!StartupSettings::isInAppWebLink(request.url)) {
    ui::WebView::loadRequest(ns::HttpRequest("GET", request.url));
    return;
  }
  const std::string url = decoratedURL(request.url);
  TUserModel::sharedUser()->setHttpCookies();
  const std::string host = AppConfig::hostOf(url);
  if (LocalGlobalUtils::checkLoginStatus() == 0 && !host.empty()) {
    auto cookie = ns::HTTPCookie::cookieWithProperties(
        {{ns::kHTTPCookieName, "sid"},
         {ns::kHTTPCookieValue, std::to_string(LocalGlobalUtils::getCurrentChildrenId())},
         {ns::kHTTPCookieDomain, host},
         {ns::kHTTPCookiePath, "/"}});
    // Without a cookie the page still loads.
    if (cookie)
      ns::HTTPCookieStorage::shared().setCookie(*cookie);
  }
  ui::WebView::loadRequest(ns::HttpRequest("GET", url));
}
