/*
 * Converts Set-Cookie headers and property dictionaries into HTTPCookie values, and those values
 * back into dictionaries, Cookie header text and URL match decisions. Both ways in refuse names
 * and values that fail safeToken, and both settle the domain form that matchesURL relies on: a
 * leading dot admits subdomains, no dot demands the exact host. Libcurl splits the URLs, and
 * scheme and host are lowercased so that plain comparison is enough. Nothing is stored here, so an
 * expired cookie is returned like a live one and the caller must check its expiry.
 */
#include "platform/foundation/HTTPCookie.h"
#include "platform/foundation/HttpRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace ns {
namespace {

using WallTime = HTTPCookie::WallTime;

// Scheme and host are lower case and path is never empty once parseUrl has filled this in.
struct UrlParts {
  std::string scheme;
  std::string host;
  std::string path;
};

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters because std::tolower is undefined for negative values, which
  // bytes above 127 become where char is signed.
  for (auto& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

std::optional<UrlParts> parseUrl(std::string_view url) {
  CURLU* u = curl_url();
  if (!u)
    return std::nullopt;
  std::optional<UrlParts> out;
  // The view need not end in NUL, which curl requires, hence the temporary string.
  if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* path = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
      out = UrlParts{lower(scheme), lower(host), path};
      if (out->path.empty())
        out->path = "/";
    }
    // These strings belong to the caller of curl_url_get. The frees also run when one of the gets
    // failed, since curl_free accepts null.
    curl_free(scheme);
    curl_free(host);
    curl_free(path);
  }
  curl_url_cleanup(u);
  return out;
}

bool isIpAddress(std::string_view host) {
  if (!host.empty() && host.front() == '[')
    return true;  // IPv6 literal
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
  });
}

// RFC 6265 domain matching of a request host against a cookie domain
// without its leading dot.
bool domainMatches(std::string_view host, std::string_view domain) {
  if (host == domain)
    return true;
  if (isIpAddress(host) || host.size() <= domain.size())
    return false;
  // The character before the suffix must be a dot. With domain "example.com" (11 characters),
  // "a.example.com" (13) has '.' at index 1 and matches, while "badexample.com" (14) has 'd' at
  // index 2 and does not.
  return host.substr(host.size() - domain.size()) == domain &&
         host[host.size() - domain.size() - 1] == '.';
}

bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
  if (requestPath == cookiePath)
    return true;
  if (requestPath.substr(0, cookiePath.size()) != cookiePath)
    return false;
  // A prefix counts only at a segment boundary: "/foo" covers "/foo/bar" but not "/foobar". Equal
  // paths returned earlier, so requestPath is longer here and the index is in range.
  return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// Drops the last segment of the request path: "/docs/page" gives "/docs", while "/page" gives "/".
std::string defaultPath(std::string_view requestPath) {
  if (requestPath.empty() || requestPath.front() != '/')
    return "/";
  auto slash = requestPath.rfind('/');
  if (slash == 0)
    return "/";
  return std::string(requestPath.substr(0, slash));
}

// Characters that would let a name or value spill into other header fields.
bool safeToken(std::string_view s, bool isName) {
  for (char c : s) {
    if (c == '\r' || c == '\n' || c == '\0' || c == ';')
      return false;
    // An '=' is refused in names only, because fromSetCookie splits at the first one and a value
    // may contain more.
    if (isName && (c == '=' || c == ' ' || c == '\t'))
      return false;
  }
  return true;
}

bool isTrue(const HTTPCookie::Properties& p, const char* key) {
  auto it = p.find(key);
  return it != p.end() && (iequals(it->second, "TRUE") || it->second == "1");
}

std::optional<int64_t> parseInt(std::string_view s) {
  int64_t v = 0;
  s = trim(s);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole trimmed text must be a number, so "3600s", an empty string and a value beyond 64
  // bits all give nullopt.
  if (ec != std::errc() || end != s.data() + s.size())
    return std::nullopt;
  return v;
}

WallTime fromSeconds(int64_t seconds) {
  return WallTime(
      std::chrono::duration_cast<dispatch::Clock::Duration>(std::chrono::seconds(seconds)));
}

}  // namespace

std::string HTTPCookie::formatHttpDate(WallTime t) {
  // Fixed English names keep the header format independent of the process locale, which strftime
  // would follow.
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t secs = static_cast<std::time_t>(
      std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

std::optional<WallTime> HTTPCookie::parseHttpDate(const std::string& text) {
  // curl's parser takes the RFC 1123, RFC 850 and asctime forms cookies use.
  time_t t = curl_getdate(text.c_str(), nullptr);
  if (t == -1)
    return std::nullopt;
  return fromSeconds(static_cast<int64_t>(t));
}

std::optional<HTTPCookie> HTTPCookie::cookieWithProperties(const Properties& p) {
  auto get = [&](const char* key) -> const std::string* {
    auto it = p.find(key);
    return it == p.end() ? nullptr : &it->second;
  };
  const std::string* name = get(kHTTPCookieName);
  const std::string* value = get(kHTTPCookieValue);
  // The value may be empty, but its key must be present.
  if (!name || !value || name->empty() || !safeToken(*name, true) || !safeToken(*value, false)) {
    return std::nullopt;
  }
  HTTPCookie c;
  c.name = *name;
  c.value = *value;
  // An explicit domain wins over the origin URL and keeps its leading dot if it has one. A host
  // taken from the URL has no dot, which makes the cookie host-only.
  if (const std::string* d = get(kHTTPCookieDomain); d && !d->empty()) {
    c.domain = lower(*d);
  } else if (const std::string* origin = get(kHTTPCookieOriginURL)) {
    auto parts = parseUrl(*origin);
    if (!parts || parts->host.empty())
      return std::nullopt;
    c.domain = parts->host;
  } else {
    return std::nullopt;
  }
  if (!safeToken(c.domain, true))
    return std::nullopt;
  if (const std::string* path = get(kHTTPCookiePath); path && !path->empty()) {
    if (!safeToken(*path, false))
      return std::nullopt;
    c.path = *path;
  }
  c.isSecure = isTrue(p, kHTTPCookieSecure);
  c.isHTTPOnly = isTrue(p, kHTTPCookieHttpOnly);
  const auto now = dispatch::Clock::wallNow();
  c.creationDate = now;
  if (const std::string* created = get(kHTTPCookieCreated)) {
    if (auto v = parseInt(*created))
      c.creationDate = fromSeconds(*v);
  }
  // Discard overrides both expiry keys, and Max-Age is taken ahead of Expires.
  if (!isTrue(p, kHTTPCookieDiscard)) {
    if (const std::string* maxAge = get(kHTTPCookieMaximumAge)) {
      if (auto v = parseInt(*maxAge))
        c.expiresDate = now + std::chrono::seconds(*v);
    } else if (const std::string* expires = get(kHTTPCookieExpires)) {
      // Expires may be seconds since 1970 or an HTTP date. The number is tried first; a date fails
      // parseInt because of its letters and falls through to the date parser.
      if (auto v = parseInt(*expires)) {
        c.expiresDate = fromSeconds(*v);
      } else {
        c.expiresDate = parseHttpDate(*expires);
      }
    }
  }
  return c;
}

HTTPCookie::Properties HTTPCookie::properties() const {
  Properties p;
  p[kHTTPCookieName] = name;
  p[kHTTPCookieValue] = value;
  p[kHTTPCookieDomain] = domain;
  p[kHTTPCookiePath] = path;
  // Either Expires or Discard is written, never both. Max-Age is left out because it counts from
  // the moment of reading and would shift the expiry. Dates are cut to whole seconds.
  if (expiresDate) {
    p[kHTTPCookieExpires] = formatHttpDate(*expiresDate);
  } else {
    p[kHTTPCookieDiscard] = "TRUE";
  }
  if (isSecure)
    p[kHTTPCookieSecure] = "TRUE";
  if (isHTTPOnly)
    p[kHTTPCookieHttpOnly] = "TRUE";
  p[kHTTPCookieCreated] = std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(creationDate.time_since_epoch()).count());
  return p;
}

std::optional<HTTPCookie> HTTPCookie::fromSetCookie(std::string_view header, std::string_view url) {
  auto origin = parseUrl(url);
  if (!origin || origin->host.empty())
    return std::nullopt;

  auto semi = header.find(';');
  std::string_view pair = trim(header.substr(0, semi));
  std::string_view attrs =
      semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
  // Splitting at the first '=' turns "a=b=c" into name "a" and value "b=c". A pair without '=' is
  // refused.
  auto eq = pair.find('=');
  if (eq == std::string_view::npos)
    return std::nullopt;
  HTTPCookie c;
  c.name = std::string(trim(pair.substr(0, eq)));
  c.value = std::string(trim(pair.substr(eq + 1)));
  if (c.name.empty() || !safeToken(c.name, true) || !safeToken(c.value, false))
    return std::nullopt;

  const auto now = dispatch::Clock::wallNow();
  c.creationDate = now;
  std::optional<WallTime> expires;
  std::optional<WallTime> maxAge;
  std::string domainAttr;
  std::string pathAttr;
  // Each pass consumes the text up to the next ';'. Unknown attributes are ignored, and an
  // unreadable date or number leaves any earlier one in force.
  while (!attrs.empty()) {
    auto next = attrs.find(';');
    std::string_view av = trim(attrs.substr(0, next));
    attrs = next == std::string_view::npos ? std::string_view() : attrs.substr(next + 1);
    auto aeq = av.find('=');
    std::string_view key = trim(av.substr(0, aeq));
    std::string_view val =
        aeq == std::string_view::npos ? std::string_view() : trim(av.substr(aeq + 1));
    if (iequals(key, "expires")) {
      if (auto t = parseHttpDate(std::string(val)))
        expires = t;
    } else if (iequals(key, "max-age")) {
      if (auto v = parseInt(val)) {
        // Zero or less means "already expired".
        maxAge = *v <= 0 ? WallTime{} : now + std::chrono::seconds(*v);
      }
    } else if (iequals(key, "domain")) {
      std::string_view d = val;
      while (!d.empty() && d.front() == '.')
        d.remove_prefix(1);
      domainAttr = lower(d);
    } else if (iequals(key, "path")) {
      if (!val.empty() && val.front() == '/')
        pathAttr = std::string(val);
    } else if (iequals(key, "secure")) {
      c.isSecure = true;
    } else if (iequals(key, "httponly")) {
      c.isHTTPOnly = true;
    }
  }
  // Max-Age beats Expires whichever came first in the header, so the two are collected separately
  // and settled only after the loop.
  if (maxAge) {
    c.expiresDate = maxAge;
  } else if (expires) {
    c.expiresDate = expires;
  }
  if (domainAttr.empty()) {
    c.domain = origin->host;  // host-only
  } else {
    // A reply may only set cookies for its own host or a domain above it.
    if (!domainMatches(origin->host, domainAttr))
      return std::nullopt;
    c.domain = isIpAddress(domainAttr) ? domainAttr : "." + domainAttr;
  }
  // A Path attribute that did not start with '/' was skipped above, so it too ends in the default
  // taken from the request URL.
  c.path = pathAttr.empty() ? defaultPath(origin->path) : pathAttr;
  return c;
}

// Header names are compared without case. A refused cookie is skipped without affecting the
// others, and header order is kept.
std::vector<HTTPCookie> HTTPCookie::cookiesWithResponseHeaderFields(const HeaderFields& headers,
                                                                    std::string_view url) {
  std::vector<HTTPCookie> out;
  for (const auto& [key, value] : headers) {
    if (!iequals(key, "Set-Cookie"))
      continue;
    if (auto c = fromSetCookie(value, url))
      out.push_back(std::move(*c));
  }
  return out;
}

std::string HTTPCookie::requestHeaderValue(const std::vector<HTTPCookie>& cookies) {
  std::string out;
  for (const auto& c : cookies) {
    if (!out.empty())
      out += "; ";
    out += c.name;
    out += '=';
    out += c.value;
  }
  return out;
}

bool HTTPCookie::matchesURL(std::string_view url) const {
  auto parts = parseUrl(url);
  if (!parts || parts->host.empty())
    return false;
  // Secure cookies go to https URLs only.
  if (isSecure && parts->scheme != "https")
    return false;
  if (domain.empty())
    return false;
  if (domain.front() == '.') {
    // The dot is stripped before matching, so ".example.com" covers example.com itself as well as
    // its subdomains.
    if (!domainMatches(parts->host, std::string_view(domain).substr(1)))
      return false;
  } else if (parts->host != domain) {
    return false;
  }
  return pathMatches(parts->path, path);
}

}  // namespace ns
