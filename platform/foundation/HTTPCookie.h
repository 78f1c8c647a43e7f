#pragma once
// One HTTP cookie (NSHTTPCookie): name, value, domain, path, optional expiry,
// secure and HTTP-only flags. A domain starting with "." matches the domain
// and its subdomains; any other domain matches that host only. A cookie
// without expiry lives for the session (it is never written anywhere by us).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dispatch/Clock.h"

namespace ns {

// Keys of a cookie's property dictionary.
inline constexpr const char* kHTTPCookieName = "Name";
inline constexpr const char* kHTTPCookieValue = "Value";
inline constexpr const char* kHTTPCookieDomain = "Domain";
inline constexpr const char* kHTTPCookiePath = "Path";
inline constexpr const char* kHTTPCookieExpires = "Expires";     // HTTP date, GMT
inline constexpr const char* kHTTPCookieMaximumAge = "Max-Age";  // seconds from now (input only)
inline constexpr const char* kHTTPCookieSecure = "Secure";       // "TRUE" when set
inline constexpr const char* kHTTPCookieHttpOnly = "HttpOnly";   // "TRUE" when set
inline constexpr const char* kHTTPCookieDiscard = "Discard";     // "TRUE": session only
inline constexpr const char* kHTTPCookieOriginURL = "OriginURL";
inline constexpr const char* kHTTPCookieCreated = "Created";  // seconds since 1970

class HTTPCookie {
 public:
  using WallTime = dispatch::Clock::WallTime;
  using Properties = std::map<std::string, std::string>;
  using HeaderFields = std::vector<std::pair<std::string, std::string>>;

  std::string name;
  std::string value;
  std::string domain;  // lower case; leading "." for a domain cookie
  std::string path = "/";
  std::optional<WallTime> expiresDate;  // none: session only
  bool isSecure = false;
  bool isHTTPOnly = false;
  WallTime creationDate{};

  bool isSessionOnly() const { return !expiresDate.has_value(); }
  bool isExpired(WallTime now) const { return expiresDate && *expiresDate <= now; }
  // Same identity: a cookie with equal name, domain and path replaces another.
  bool sameIdentity(const HTTPCookie& o) const {
    return name == o.name && domain == o.domain && path == o.path;
  }

  // Builds a cookie from its property dictionary. Needs "Name", "Value" and
  // "Domain" (or "OriginURL" to take the host from); "Path" defaults to "/".
  // Refuses names and values that would break a Cookie header.
  static std::optional<HTTPCookie> cookieWithProperties(const Properties& properties);
  // The property dictionary (round-trips through cookieWithProperties).
  Properties properties() const;

  // Parses one Set-Cookie value received in a reply from `url`. Refuses
  // malformed cookies and cookies for a domain the URL's host does not match.
  // A cookie already expired is returned (storing it deletes its namesake).
  static std::optional<HTTPCookie> fromSetCookie(std::string_view header, std::string_view url);
  // Every cookie in the "Set-Cookie" fields of a reply from `url`.
  static std::vector<HTTPCookie> cookiesWithResponseHeaderFields(const HeaderFields& headers,
                                                                 std::string_view url);
  // "a=1; b=2" for a Cookie request header.
  static std::string requestHeaderValue(const std::vector<HTTPCookie>& cookies);

  // True when the cookie is to be sent to `url` (domain, path and secure
  // rules; expiry is the storage's business).
  bool matchesURL(std::string_view url) const;

  // Cookie dates as HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT") and back.
  static std::string formatHttpDate(WallTime t);
  static std::optional<WallTime> parseHttpDate(const std::string& text);
};

}  // namespace ns
