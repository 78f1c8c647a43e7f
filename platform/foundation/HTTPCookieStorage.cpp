/*
 * Keeps cookies in one in-memory list guarded by mu_, replacing by name, domain and path so that
 * no two entries share an identity. Every addition passes through setLocked, and the reading calls
 * drop expired entries before they return copies, so callers hold no references into the list. The
 * helpers ending in Locked expect mu_ to be held already.
 */
#include "platform/foundation/HTTPCookieStorage.h"

#include <algorithm>
#include <cctype>

namespace ns {

HTTPCookieStorage& HTTPCookieStorage::shared() {
  // Never destroyed: sessions on worker threads may still use it at exit.
  static HTTPCookieStorage* storage = new HTTPCookieStorage();
  return *storage;
}

// Const because the const readers call it; it still shrinks cookies_.
void HTTPCookieStorage::purgeExpiredLocked(WallTime now) const {
  std::erase_if(cookies_, [&](const HTTPCookie& c) { return c.isExpired(now); });
}

void HTTPCookieStorage::setLocked(const HTTPCookie& cookie, WallTime now) {
  auto it = std::find_if(cookies_.begin(), cookies_.end(),
                         [&](const HTTPCookie& c) { return c.sameIdentity(cookie); });
  // An expired cookie is a delete request: a reply with Max-Age=0 removes the stored cookie of the
  // same identity, and does nothing if there is none.
  if (cookie.isExpired(now)) {
    if (it != cookies_.end())
      cookies_.erase(it);
    return;
  }
  if (it != cookies_.end()) {
    *it = cookie;
  } else {
    cookies_.push_back(cookie);
  }
}

void HTTPCookieStorage::setCookie(const HTTPCookie& cookie) {
  std::lock_guard lk(mu_);
  setLocked(cookie, dispatch::Clock::wallNow());
}

void HTTPCookieStorage::setCookies(const std::vector<HTTPCookie>& cookies) {
  const auto now = dispatch::Clock::wallNow();
  // One lock spans the batch, so other threads see all of its cookies or none.
  std::lock_guard lk(mu_);
  for (const auto& c : cookies)
    setLocked(c, now);
}

void HTTPCookieStorage::setCookiesFromResponse(const HTTPCookie::HeaderFields& headers,
                                               std::string_view url) {
  // Parsing finishes before setCookies takes the lock.
  setCookies(HTTPCookie::cookiesWithResponseHeaderFields(headers, url));
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
  std::lock_guard lk(mu_);
  std::erase_if(cookies_, [&](const HTTPCookie& c) { return c.sameIdentity(cookie); });
}

void HTTPCookieStorage::deleteAllCookies() {
  std::lock_guard lk(mu_);
  cookies_.clear();
}

void HTTPCookieStorage::removeCookiesSinceDate(WallTime date) {
  std::lock_guard lk(mu_);
  // A cookie created exactly at the given date is removed too.
  std::erase_if(cookies_, [&](const HTTPCookie& c) { return c.creationDate >= date; });
}

void HTTPCookieStorage::removeCookiesForDomain(std::string_view domain) {
  std::string d(domain);
  for (auto& ch : d)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (!d.empty() && d.front() == '.')
    d.erase(0, 1);
  std::lock_guard lk(mu_);
  std::erase_if(cookies_, [&](const HTTPCookie& c) {
    return c.domain == d || (c.domain.size() == d.size() + 1 && c.domain.front() == '.' &&
                             c.domain.compare(1, std::string::npos, d) == 0);
  });
}

std::vector<HTTPCookie> HTTPCookieStorage::allCookies() const {
  std::lock_guard lk(mu_);
  purgeExpiredLocked(dispatch::Clock::wallNow());
  return cookies_;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookiesForURL(std::string_view url) const {
  std::vector<HTTPCookie> out;
  {
    std::lock_guard lk(mu_);
    purgeExpiredLocked(dispatch::Clock::wallNow());
    for (const auto& c : cookies_) {
      if (c.matchesURL(url))
        out.push_back(c);
    }
  }
  // Longer paths come first, so "/docs" precedes "/"; equal lengths put the older cookie first.
  // Sorting works on the copy, after the lock is released.
  std::stable_sort(out.begin(), out.end(), [](const HTTPCookie& a, const HTTPCookie& b) {
    if (a.path.size() != b.path.size())
      return a.path.size() > b.path.size();
    return a.creationDate < b.creationDate;
  });
  return out;
}

std::optional<std::string> HTTPCookieStorage::cookieHeaderForURL(std::string_view url) const {
  auto cookies = cookiesForURL(url);
  // Returning nullopt rather than an empty string lets the caller leave the header out.
  if (cookies.empty())
    return std::nullopt;
  return HTTPCookie::requestHeaderValue(cookies);
}

}  // namespace ns
