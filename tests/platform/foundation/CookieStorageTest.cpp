/*
 * Covers cookies from Set-Cookie text through storage to the Cookie header sent for a URL. The
 * fixture runs each test on a virtual clock set to a fixed date, so lifetimes pass through
 * Clock::advance() and not through waiting. Most tests build their cookies with parse(), hand them
 * to a local HTTPCookieStorage and compare the header string, which checks matching and order at
 * once. The last test leaves storage out and takes cookies through their property map and back.
 */
#include <gtest/gtest.h>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/HTTPCookie.h"
#include "platform/foundation/HTTPCookieStorage.h"

namespace {

using dispatch::Clock;
using ns::HTTPCookie;
using ns::HTTPCookieStorage;

class CookieStorageTest : public ::testing::Test {
 protected:
  // The wall time has to be pinned as well as the clock: Expires dates are absolute, so whether
  // "02 Jan 2024" lies ahead depends on it.
  void SetUp() override {
    Clock::useVirtual();
    // 2024-01-01T00:00:00Z
    Clock::setWallTime(Clock::WallTime(std::chrono::seconds(1704067200)));
  }
  // The clock is static state, so a virtual one left on would carry over into later tests in the
  // same process.
  void TearDown() override { Clock::useReal(); }

  // Uses EXPECT because gtest's ASSERT macros return without a value and cannot be used here. A
  // header that fails to parse marks the test failed and yields a default cookie, so the caller
  // runs on.
  static HTTPCookie parse(const std::string& header, const std::string& url) {
    auto c = HTTPCookie::fromSetCookie(header, url);
    EXPECT_TRUE(c.has_value()) << header;
    return c.value_or(HTTPCookie{});
  }
};

TEST_F(CookieStorageTest, SetCookieHeadersParse) {
  struct Case {
    std::string header;
    std::string url;
    std::string domain, path;  // empty domain: refused
    bool session, secure, httpOnly;
  };
  const std::vector<Case> cases = {
      {"a=1", "http://Example.com/dir/page", "example.com", "/dir", true, false, false},
      {"a=1", "http://example.com/page", "example.com", "/", true, false, false},
      {" a = x=y ; Domain=.EXAMPLE.com; Path=/x; Secure; HttpOnly", "https://www.example.com/",
       ".example.com", "/x", true, true, true},
      {"a=1; Max-Age=60; Path=relative", "http://example.com/d/p", "example.com", "/d", false,
       false, false},
      {"a=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT", "http://example.com/", "example.com", "/",
       false, false, false},
      {"a=1; Domain=other.com", "http://example.com/", "", "", true, false, false},
      {"a=1; Domain=ample.com", "http://example.com/", "", "", true, false, false},
      {"a=1; Domain=www.example.com", "http://example.com/", "", "", true, false, false},
      {"novalue", "http://example.com/", "", "", true, false, false},
      {"=v", "http://example.com/", "", "", true, false, false},
      {"a=1", "not a url", "", "", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header + " from " + c.url);
    auto cookie = HTTPCookie::fromSetCookie(c.header, c.url);
    if (c.domain.empty()) {
      EXPECT_FALSE(cookie.has_value());
      continue;
    }
    ASSERT_TRUE(cookie.has_value());
    EXPECT_EQ(cookie->domain, c.domain);
    EXPECT_EQ(cookie->path, c.path);
    EXPECT_EQ(cookie->isSessionOnly(), c.session);
    EXPECT_EQ(cookie->isSecure, c.secure);
    EXPECT_EQ(cookie->isHTTPOnly, c.httpOnly);
  }
  // Only the first "=" separates name from value, so later ones stay in the value.
  EXPECT_EQ(parse(" a = x=y ; Path=/", "http://h/").value, "x=y");
}

TEST_F(CookieStorageTest, CookiesMatchByDomainPathAndScheme) {
  HTTPCookieStorage store;
  store.setCookie(parse("host=1; Path=/", "http://example.com/"));
  // A Domain attribute is stored with a leading dot and extends the cookie to subdomains; "host"
  // above has none and goes back to the exact host only.
  store.setCookie(parse("dom=2; Domain=example.com; Path=/", "http://example.com/"));
  store.setCookie(parse("foo=3; Path=/foo", "http://example.com/"));
  store.setCookie(parse("sec=4; Path=/; Secure", "https://example.com/"));

  struct Case {
    std::string url;
    std::optional<std::string> header;
  };
  // Longer paths come first, and equal paths keep the order in which they were set. A cookie path
  // matches whole segments: "/foo" covers "/foo/bar" but not "/foobar". Host case and port play no
  // part.
  const std::vector<Case> cases = {
      {"http://example.com/", "host=1; dom=2"},
      {"http://EXAMPLE.com:8080/x", "host=1; dom=2"},
      {"http://www.example.com/", "dom=2"},
      {"http://badexample.com/", std::nullopt},
      {"http://example.com/foo", "foo=3; host=1; dom=2"},
      {"http://example.com/foo/bar", "foo=3; host=1; dom=2"},
      {"http://example.com/foobar", "host=1; dom=2"},
      {"https://example.com/foo", "foo=3; host=1; dom=2; sec=4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(store.cookieHeaderForURL(c.url), c.header);
  }
}

TEST_F(CookieStorageTest, ExpiryReplacementAndRemoval) {
  HTTPCookieStorage store;
  const std::string url = "http://example.com/";
  store.setCookie(parse("short=1; Max-Age=60", url));
  store.setCookie(parse("dated=1; Expires=Tue, 02 Jan 2024 00:00:00 GMT", url));
  store.setCookie(parse("session=1", url));
  store.setCookie(parse("session=2", url));  // same name, domain and path: replaced
  EXPECT_EQ(store.cookieHeaderForURL(url), "short=1; dated=1; session=2");

  Clock::advance(std::chrono::seconds(59));
  EXPECT_EQ(store.allCookies().size(), 3u);
  // Now 61 seconds in, one past the Max-Age of "short".
  Clock::advance(std::chrono::seconds(2));
  EXPECT_EQ(store.cookieHeaderForURL(url), "dated=1; session=2");

  // An expired Set-Cookie deletes its namesake; other paths are other cookies.
  store.setCookie(parse("x=1; Path=/a", url));
  // The header name is matched without regard to case, and the "Other" header is ignored.
  // Max-Age=0 expires at once, which removes "dated" although its own date is still almost a day
  // away.
  store.setCookiesFromResponse({{"set-cookie", "dated=gone; Max-Age=0"}, {"Other", "v"}}, url);
  EXPECT_EQ(store.cookieHeaderForURL("http://example.com/a"), "x=1; session=2");

  const auto mark = Clock::wallNow();
  Clock::advance(std::chrono::seconds(1));
  store.setCookie(parse("late=1", "http://other.org/"));
  store.setCookie(parse("d=1; Domain=other.org", "http://www.other.org/"));
  // The cutoff falls half a second after the mark, between the older cookies and the two created a
  // second after it, so just "late" and "d" go.
  store.removeCookiesSinceDate(mark + std::chrono::milliseconds(500));
  EXPECT_EQ(store.allCookies().size(), 2u);

  store.setCookie(parse("late=1", "http://other.org/"));
  store.setCookie(parse("d=1; Domain=other.org", "http://www.other.org/"));
  // Removes both the host-only "other.org" cookie and the ".other.org" one: the leading dot and
  // letter case make no difference.
  store.removeCookiesForDomain(".Other.org");
  EXPECT_EQ(store.allCookies().size(), 2u);
  // Name, domain and path identify the cookie to delete; the differing value does not matter.
  store.deleteCookie(parse("x=whatever; Path=/a", url));
  EXPECT_EQ(store.cookieHeaderForURL("http://example.com/a"), "session=2");
  store.deleteAllCookies();
  EXPECT_TRUE(store.allCookies().empty());
}

TEST_F(CookieStorageTest, PropertiesRoundTripAndRefuseUnsafeValues) {
  HTTPCookie c = parse("sid=v1; Domain=example.com; Path=/api; Max-Age=3600; Secure; HttpOnly",
                       "https://example.com/");
  auto back = HTTPCookie::cookieWithProperties(c.properties());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->name, "sid");
  EXPECT_EQ(back->value, "v1");
  EXPECT_EQ(back->domain, ".example.com");
  EXPECT_EQ(back->path, "/api");
  ASSERT_TRUE(back->expiresDate.has_value());
  // The expiry travels as an absolute moment, so the round trip must not restart the 3600 seconds.
  EXPECT_EQ(*back->expiresDate, *c.expiresDate);
  EXPECT_TRUE(back->isSecure);
  EXPECT_TRUE(back->isHTTPOnly);
  EXPECT_EQ(back->creationDate, c.creationDate);

  HTTPCookie session = parse("s=1", "http://example.com/");
  auto sessionBack = HTTPCookie::cookieWithProperties(session.properties());
  ASSERT_TRUE(sessionBack.has_value());
  // A missing expiry has to stay missing, or a session cookie would come back as a lasting one.
  EXPECT_TRUE(sessionBack->isSessionOnly());

  // Domain from the origin URL, default path.
  auto fromOrigin = HTTPCookie::cookieWithProperties(
      {{"Name", "sid"}, {"Value", ""}, {"OriginURL", "http://Web.Example.com/page"}});
  // An empty Value is accepted here, while the list below shows that an absent one is refused.
  ASSERT_TRUE(fromOrigin.has_value());
  EXPECT_EQ(fromOrigin->domain, "web.example.com");
  EXPECT_EQ(fromOrigin->path, "/");

  // The first three lack a name, a value or a domain. The others hold characters that delimit
  // cookies or header lines: ";" or a line break in the value, "=" in the name.
  const std::vector<HTTPCookie::Properties> refused = {
      {{"Value", "1"}, {"Domain", "example.com"}},
      {{"Name", "a"}, {"Domain", "example.com"}},
      {{"Name", "a"}, {"Value", "1"}},
      {{"Name", "a"}, {"Value", "1; evil=1"}, {"Domain", "example.com"}},
      {{"Name", "a"}, {"Value", "1\r\nX-Injected: 1"}, {"Domain", "example.com"}},
      {{"Name", "a=b"}, {"Value", "1"}, {"Domain", "example.com"}},
  };
  for (const auto& p : refused)
    EXPECT_FALSE(HTTPCookie::cookieWithProperties(p).has_value());
}

}  // namespace
