/*
 * Tests how the network kind is read and its changes announced, and how cookies are saved to the
 * user defaults and restored. The monitor tests run on a virtual clock: a reachability report
 * leads to a check one second later, which reads the status bar and posts only if the kind differs
 * from the last one. The cookie tests take cookies from the shared store to the defaults and back.
 * The state involved is process-wide, so the fixtures reset it both before and after each test.
 */
#include "kit/OVCheckNetWork.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/OVCookiesManager.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Reachability.h"
#include "tests/support/TempDir.h"

namespace {

using dispatch::Clock;
using dispatch::RunLoop;

TEST(OVCheckNetWork, StatusBarValuesMapToKinds) {
  // Pairs a raw status bar value with the kit's own kind, and the two numberings differ: raw 1 is
  // kind 3 (2G), while raw 3 is kind 4 (4G). The values 4, 5 and -1 count as wifi, but a missing
  // item means no network.
  const std::pair<std::optional<int64_t>, int32_t> cases[] = {
      {0, 0}, {1, 3}, {2, 2}, {3, 4}, {4, 1}, {5, 1}, {-1, 1}, {std::nullopt, 0}};
  auto& reachability = svc::Reachability::shared();
  for (const auto& [value, kind] : cases) {
    reachability.setStatusBarDataNetworkType(value);
    EXPECT_EQ(OVCheckNetWork::dataNetworkTypeFromStatusBar(), kind)
        << (value ? std::to_string(*value) : "no item");
  }
  // The kinds the stand-in sets are read back as such.
  for (int kind = 0; kind <= 4; ++kind) {
    // Takes the kit's kind, not the raw bar value used above, so the number must come back
    // unchanged.
    reachability.setNetworkKind(kind);
    EXPECT_EQ(OVCheckNetWork::dataNetworkTypeFromStatusBar(), kind);
    EXPECT_EQ(reachability.isReachable(), kind != 0);
  }
  reachability.reset();
}

TEST(OVCheckNetWork, NamesOfKinds) {
  // 7 and -1 lie outside the kinds 0 to 4, and the lookup must still answer for them.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "noNetwork"}, {1, "wifi"}, {2, "3G"}, {3, "2G"}, {4, "4G"}, {7, ""}, {-1, ""}};
  for (const auto& [kind, name] : cases)
    EXPECT_EQ(OVCheckNetWork::networkStrFromType(kind), name);
}

class NetWorkMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before monitoring starts, so that the delayed checks wait for Clock::advance and not
    // for real time.
    Clock::useVirtual();
    svc::Reachability::shared().reset();
    OVCheckNetWork::resetForTesting();
    // The handler captures this, so the token has to be given back in TearDown before the fixture
    // is destroyed.
    token_ = ns::NotificationCenter::defaultCenter().addObserver(
        ov::kOVNetWorkChange, [this](const ns::Notification& n) {
          // Each change becomes one string such as "wifi>4G", which lets a test compare kinds and
          // order together.
          changes_.push_back(n.userInfo["etc"]["from"].string() + ">" +
                             n.userInfo["etc"]["to"].string());
          EXPECT_TRUE(n.object.isNil());
        });
  }
  void TearDown() override {
    // The observer goes first, so nothing posted during the resets below can reach changes_.
    ns::NotificationCenter::defaultCenter().removeObserver(token_);
    OVCheckNetWork::resetForTesting();
    svc::Reachability::shared().reset();
    RunLoop::main().resetForTesting();
    Clock::useReal();
  }

  ns::NotificationCenter::Token token_{};
  std::vector<std::string> changes_;
};

TEST_F(NetWorkMonitorTest, PostsEachChangeOnceASecondAfterTheReport) {
  auto& reachability = svc::Reachability::shared();
  // Starting counts as a report. The remembered kind begins as noNetwork and the reset
  // reachability reads as wifi, so the first check, due at 1.0 s and not yet at 0.9 s, already
  // posts a change.
  OVCheckNetWork::startMonitoring();
  Clock::advance(dispatch::seconds(0.9));
  EXPECT_TRUE(changes_.empty());
  Clock::advance(dispatch::seconds(0.1));
  EXPECT_EQ(changes_, std::vector<std::string>{"noNetwork>wifi"});
  EXPECT_EQ(OVCheckNetWork::sharedCheckNetWork().networkType(), 1);

  // Two reports within a second that end on the same kind: one post.
  reachability.setNetworkKind(0);
  // Half a second puts the second report inside the delay of the first. When a check runs, the bar
  // already shows 4G, so the loss of network in between is not posted.
  Clock::advance(dispatch::seconds(0.5));
  reachability.setNetworkKind(4);
  Clock::advance(dispatch::seconds(2));
  EXPECT_EQ(changes_, (std::vector<std::string>{"noNetwork>wifi", "wifi>4G"}));

  // A report after which the status bar shows the same kind: nothing.
  reachability.fireChange();
  Clock::advance(dispatch::seconds(2));
  EXPECT_EQ(changes_.size(), 2u);

  // The bar is read when the check runs, not when the report came.
  reachability.fireChange();
  // Raw value 1 is kind 3, hence "2G". It is set after the report but before the check, and the
  // check must see it.
  reachability.setStatusBarDataNetworkType(1);
  Clock::advance(dispatch::seconds(1));
  EXPECT_EQ(changes_.back(), "4G>2G");
}

class OVCookiesManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = ovtest::makeTempDir("ov-kitcookies");
    ASSERT_FALSE(home_.empty());
    // The root moves before the defaults are reset, so that the defaults work in the temporary
    // home.
    ns::AppHome::setRoot(home_);
    ns::UserDefaults::resetStandardForTesting(false);
    ns::HTTPCookieStorage::shared().deleteAllCookies();
  }
  void TearDown() override {
    ns::HTTPCookieStorage::shared().deleteAllCookies();
    ns::UserDefaults::resetStandardForTesting(false);
    ovtest::removeTempDir(home_);
  }
  std::string home_;
};

TEST_F(OVCookiesManagerTest, SavedCookiesComeBackWithTheirProperties) {
  auto& store = ns::HTTPCookieStorage::shared();
  EXPECT_FALSE(OVCookiesManager::httpCookies());
  OVCookiesManager::setHttpCookies();  // nothing stored: nothing happens
  EXPECT_TRUE(store.allCookies().empty());

  // sid has a path, the secure flag and an expiry date, while uid has only name, value and domain.
  // Together they check that full and sparse property sets both survive saving.
  auto sid = ns::HTTPCookie::cookieWithProperties({{"Name", "sid"},
                                                   {"Value", "s1"},
                                                   {"Domain", ".example.org"},
                                                   {"Path", "/app"},
                                                   {"Secure", "TRUE"},
                                                   {"Expires", "Sun, 06 Nov 2044 08:49:37 GMT"}});
  auto uid = ns::HTTPCookie::cookieWithProperties(
      {{"Name", "uid"}, {"Value", "7"}, {"Domain", "api.example.org"}});
  ASSERT_TRUE(sid && uid);
  store.setCookie(*sid);
  store.setCookie(*uid);
  OVCookiesManager::saveHttpCookies();

  // Survives a relaunch of the defaults.
  ns::UserDefaults::resetStandardForTesting(false);
  store.deleteAllCookies();
  auto other = ns::HTTPCookie::cookieWithProperties(
      {{"Name", "other"}, {"Value", "x"}, {"Domain", "example.org"}});
  // Differs from sid only in its value, so restoring has to overwrite it and not add a second
  // cookie beside it.
  auto staleSid = *sid;
  staleSid.value = "stale";
  store.setCookie(*other);
  store.setCookie(staleSid);

  OVCookiesManager::setHttpCookies();
  auto all = store.allCookies();
  ASSERT_EQ(all.size(), 3u);  // "other" stays, "sid" replaced, "uid" added
  for (const auto& saved : {*sid, *uid}) {
    // Looks up by identity, which ignores the value; the comparison of properties below then shows
    // whether "s1" has replaced "stale".
    auto it = std::find_if(all.begin(), all.end(),
                           [&](const ns::HTTPCookie& c) { return c.sameIdentity(saved); });
    ASSERT_NE(it, all.end());
    EXPECT_EQ(it->properties(), saved.properties());
  }
  ASSERT_TRUE(OVCookiesManager::httpCookies());
  EXPECT_EQ(OVCookiesManager::httpCookies()->size(), 2u);

  // Empty or unreadable data changes nothing and reads as nothing.
  ns::UserDefaults::standard()->setData("garbage", ov::kSessionCookiesKey);
  EXPECT_FALSE(OVCookiesManager::httpCookies());
  ns::UserDefaults::standard()->setData("", ov::kSessionCookiesKey);
  OVCookiesManager::setHttpCookies();
  // The three cookies are those of the earlier restore: a restore that finds nothing usable must
  // not clear the store first.
  EXPECT_EQ(store.allCookies().size(), 3u);
}

}  // namespace
