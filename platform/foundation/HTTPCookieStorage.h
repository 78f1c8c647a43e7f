#pragma once
// The cookie store (NSHTTPCookieStorage). In memory and thread-safe; the app
// archives the cookies it wants to keep itself. HttpSession sends matching
// cookies with each request and stores what replies set, unless a request
// turns cookie handling off.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/HTTPCookie.h"

namespace ns {

class HTTPCookieStorage {
 public:
  using WallTime = HTTPCookie::WallTime;

  // The process-wide store every session uses unless configured otherwise.
  static HTTPCookieStorage& shared();

  HTTPCookieStorage() = default;
  HTTPCookieStorage(const HTTPCookieStorage&) = delete;
  HTTPCookieStorage& operator=(const HTTPCookieStorage&) = delete;

  // Stores a cookie, replacing one with the same name, domain and path.
  // An already expired cookie only removes its namesake.
  void setCookie(const HTTPCookie& cookie);
  void setCookies(const std::vector<HTTPCookie>& cookies);
  // Stores the cookies of a reply's "Set-Cookie" fields received from `url`.
  void setCookiesFromResponse(const HTTPCookie::HeaderFields& headers, std::string_view url);
  // Removes the cookie with the same name, domain and path.
  void deleteCookie(const HTTPCookie& cookie);
  void deleteAllCookies();
  // Removes every cookie stored at or after `date`.
  void removeCookiesSinceDate(WallTime date);
  // Removes the cookies whose domain is `domain` (with or without leading dot).
  void removeCookiesForDomain(std::string_view domain);

  // Unexpired cookies in the order they were first stored.
  std::vector<HTTPCookie> allCookies() const;
  // Unexpired cookies to send to `url`: longer paths first, then older first.
  std::vector<HTTPCookie> cookiesForURL(std::string_view url) const;
  // The Cookie header value for `url`, or nullopt when there is nothing to send.
  std::optional<std::string> cookieHeaderForURL(std::string_view url) const;

 private:
  void setLocked(const HTTPCookie& cookie, WallTime now);
  void purgeExpiredLocked(WallTime now) const;

  mutable std::mutex mu_;
  mutable std::vector<HTTPCookie> cookies_;
};

}  // namespace ns
