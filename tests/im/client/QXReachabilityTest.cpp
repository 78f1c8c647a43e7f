// Reachability of the client: the status rule, the flag queries, the
// change notification on the main queue, and the target it watches.

#include <gtest/gtest.h>
#include <arpa/inet.h>

#include <memory>
#include <vector>

#include "im/client/QXReachability.h"
#include "kit/Additions/DeviceAdditions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/Reachability.h"
#include "tests/im/client/ClientFixture.h"

namespace {

// Short names for the platform's flag bits, which the case tables below combine with a bitwise or.
constexpr uint32_t kTransient = svc::kReachabilityFlagTransientConnection;
constexpr uint32_t kReachable = svc::kReachabilityFlagReachable;
constexpr uint32_t kRequired = svc::kReachabilityFlagConnectionRequired;
constexpr uint32_t kOnTraffic = svc::kReachabilityFlagConnectionOnTraffic;
constexpr uint32_t kIntervention = svc::kReachabilityFlagInterventionRequired;
constexpr uint32_t kOnDemand = svc::kReachabilityFlagConnectionOnDemand;
constexpr uint32_t kLocal = svc::kReachabilityFlagIsLocalAddress;
constexpr uint32_t kDirect = svc::kReachabilityFlagIsDirect;
constexpr uint32_t kWWAN = svc::kReachabilityFlagIsWWAN;

using Status = QXNetworkStatus;

// Records the reachability object carried by each change notification, so the tests can check both
// how many were posted and for whom.
class ReachabilityTest : public qxtest::ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    // The observer captures this fixture, so it must be removed again before the fixture goes
    // away.
    token = ns::NotificationCenter::defaultCenter().addObserver(
        kQXNetworkReachabilityChangedNotification,
        [this](const ns::Notification& n) { posted.push_back(n.object.objectAs<QXReachability>()); });
  }
  void TearDown() override {
    // Removed before the base class tears down, so that nothing posted during that step can still
    // reach the list.
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    ClientFixture::TearDown();
  }

  ns::NotificationCenter::Token token = 0;
  // The entries own their objects: a reachability stays alive while it is listed here, so a test
  // that needs one destroyed has to clear the list first.
  std::vector<std::shared_ptr<QXReachability>> posted;
};

TEST_F(ReachabilityTest, StatusForFlags) {
  auto internet = QXReachability::reachabilityForInternetConnection();
  auto localWiFi = QXReachability::reachabilityForInternetConnection();
  // Both objects have the same target. The key alone switches the second one to the stricter local
  // Wi-Fi rule.
  localWiFi->setKey(kQXLocalWiFiConnectionKey);
  struct Case {
    uint32_t flags;
    Status internet;
    Status localWiFi;
  };
  // For the internet key the reachable bit is needed but can be overruled. Required and transient
  // each leave it reachable, yet both together do not. On-traffic makes it unreachable unless
  // transient is set as well. For the local key only the case with both reachable and direct
  // passes; either bit without the other fails.
  const std::vector<Case> cases = {
      {0, Status::NotReachable, Status::NotReachable},
      {kRequired | kTransient, Status::NotReachable, Status::NotReachable},
      {kReachable, Status::ReachableViaWiFi, Status::NotReachable},
      {kReachable | kRequired, Status::ReachableViaWiFi, Status::NotReachable},
      {kReachable | kRequired | kTransient, Status::NotReachable, Status::NotReachable},
      {kReachable | kTransient, Status::ReachableViaWiFi, Status::NotReachable},
      {kReachable | kTransient | kOnTraffic, Status::ReachableViaWiFi, Status::NotReachable},
      {kReachable | kOnTraffic, Status::NotReachable, Status::NotReachable},
      {kReachable | kLocal | kDirect, Status::ReachableViaWiFi, Status::ReachableViaWiFi},
      {kDirect, Status::NotReachable, Status::NotReachable},
      // The cellular network reads as Wi-Fi: no flags give the cellular status.
      {kReachable | kWWAN, Status::ReachableViaWiFi, Status::NotReachable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(internet->networkStatusForFlags(c.flags), c.internet);
    EXPECT_EQ(localWiFi->networkStatusForFlags(c.flags), c.localWiFi);
  }
}

TEST_F(ReachabilityTest, QueriesReadTheTargetsFlags) {
  // The host name doubles as the key, which is what isEqual compares.
  auto r = QXReachability::reachabilityWithHostName("im.orvanta.test");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->key(), "im.orvanta.test");
  EXPECT_EQ(r->reachabilityRef()->hostName(), "im.orvanta.test");
  struct Case {
    std::optional<uint32_t> flags;
    bool reachable, required, onDemand, intervention;
  };
  // On-demand and intervention count only when a connection is required: the fourth case sets both
  // bits without the required bit and every query answers false. On-traffic counts as on-demand
  // too, as the second case shows. The empty case must stay last, because the network checks after
  // the loop rely on the target having no fixed flags.
  const std::vector<Case> cases = {
      {kReachable, true, false, false, false},
      {kReachable | kRequired | kOnTraffic, true, true, true, false},
      {kRequired | kOnDemand | kIntervention, false, true, true, true},
      {kIntervention | kOnDemand, false, false, false, false},
      {std::nullopt, true, false, false, false},  // follows the network: Wi-Fi
  };
  for (const auto& c : cases) {
    // 999 merely labels the case without flags in a failure message.
    SCOPED_TRACE(c.flags.value_or(999));
    // Flags set here override the network; an empty optional takes the override away again.
    r->reachabilityRef()->setFlags(c.flags);
    EXPECT_EQ(r->isReachable(), c.reachable);
    EXPECT_EQ(r->isReachableViaWiFi(), c.reachable);
    EXPECT_FALSE(r->isReachableViaWWAN());
    EXPECT_EQ(r->isConnectionRequired(), c.required);
    EXPECT_EQ(r->connectionRequired(), c.required);
    EXPECT_EQ(r->isConnectionOnDemand(), c.onDemand);
    EXPECT_EQ(r->isInterventionRequired(), c.intervention);
  }
  // Flags follow the scripted network the kit's checks read.
  auto& network = svc::Reachability::shared();
  network.setNetworkKind(svc::Reachability::kKindNone);
  EXPECT_EQ(r->reachabilityFlags(), 0u);
  EXPECT_EQ(r->currentReachabilityStatus(), Status::NotReachable);
  // The cellular bit is reported in the raw flags, but the status derived from them still says
  // Wi-Fi.
  network.setNetworkKind(svc::Reachability::kKind4G);
  EXPECT_EQ(r->reachabilityFlags(), kReachable | kWWAN);
  EXPECT_EQ(r->currentReachabilityStatus(), Status::ReachableViaWiFi);
  network.setStatus(svc::ReachabilityStatus::Unknown);  // flags cannot be read
  EXPECT_EQ(r->reachabilityFlags(), 0u);
  EXPECT_FALSE(r->isReachable());
}

TEST_F(ReachabilityTest, NotifierPostsOnTheMainQueueWhenFlagsChange) {
  auto r = QXReachability::reachabilityForInternetConnection();
  auto& network = svc::Reachability::shared();
  network.setNetworkKind(svc::Reachability::kKindNone);  // not started: nothing
  pumpMain();
  EXPECT_TRUE(posted.empty());

  // Starting does not post by itself: after the one change that follows, exactly one notification
  // has arrived.
  ASSERT_TRUE(r->startNotifier());
  network.setNetworkKind(svc::Reachability::kKindWiFi);
  EXPECT_TRUE(posted.empty());  // posted to the main queue, not yet run
  pumpMain();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0], r);

  // Setting the same network kind again leaves the flags equal, and the notifier posts on changed
  // flags, not on each call.
  network.setNetworkKind(svc::Reachability::kKindWiFi);  // the same flags
  pumpMain();
  EXPECT_EQ(posted.size(), 1u);
  // A direct override takes the same route as a network change: the added required bit makes the
  // flags differ and one more post follows.
  r->reachabilityRef()->setFlags(kReachable | kRequired);  // set directly
  pumpMain();
  EXPECT_EQ(posted.size(), 2u);

  r->stopNotifier();
  // Both sources of change are tried after the stop, the network and the direct override, and
  // neither may post.
  network.setNetworkKind(svc::Reachability::kKindNone);
  r->reachabilityRef()->setFlags(0);
  pumpMain();
  EXPECT_EQ(posted.size(), 2u);

  // A change posted just before the reachability goes posts nothing.
  posted.clear();
  // A stopped notifier can be started again. The flags were last set to 0, so the next line is a
  // real change and queues a post.
  ASSERT_TRUE(r->startNotifier());
  r->reachabilityRef()->setFlags(kReachable);
  // This drops the last reference while the post is still queued, since the recorded list was
  // cleared. The queued work must therefore neither keep the object alive nor assume that it still
  // exists.
  r.reset();
  pumpMain();
  EXPECT_TRUE(posted.empty());
}

TEST_F(ReachabilityTest, TimerPostsOnlyWhenFlagsDifferFromTheLastRead) {
  auto r = QXReachability::reachabilityForInternetConnection();
  r->reachabilityRef()->setFlags(kReachable);
  // Reading the status also remembers the flags read, and the timer compares against them. Without
  // this read the first tick could already count as a change.
  EXPECT_EQ(r->currentReachabilityStatus(), Status::ReachableViaWiFi);
  r->timerFired();
  EXPECT_TRUE(posted.empty());
  r->reachabilityRef()->setFlags(0);
  // The first tick finds 0 where the reachable bit was remembered, posts and remembers 0; the
  // second finds no difference. The post arrives without pumping the main queue, unlike the
  // notifier's.
  r->timerFired();
  r->timerFired();
  EXPECT_EQ(posted.size(), 1u);
}

TEST_F(ReachabilityTest, InternetTargetFollowsTheSystemVersionTheKitSets) {
  struct Case {
    const char* version;
    uint8_t length, family;
  };
  // Below 9 the target is a 16-byte address of family 2, from 9.0 on a 28-byte one of family 30.
  // "10.3.1" makes sure versions are compared as numbers: as text it would sort before "9.0" and
  // get the short address.
  for (const Case& c : {Case{"8.4", 16, 2}, Case{"9.0", 28, 30}, Case{"10.3.1", 28, 30}}) {
    SCOPED_TRACE(c.version);
    ov::device::setSystemVersionText(c.version);
    EXPECT_EQ(ui::Device::current().systemVersion(), c.version);
    auto r = QXReachability::reachabilityForInternetConnection();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->key(), kQXInternetConnectionKey);
    const ns::Data& address = r->reachabilityRef()->address();
    ASSERT_EQ(address.size(), c.length);
    // The first byte repeats the length and the second holds the family. The rest must be zero,
    // which the search from index 2 checks.
    EXPECT_EQ(static_cast<uint8_t>(address[0]), c.length);
    EXPECT_EQ(static_cast<uint8_t>(address[1]), c.family);
    EXPECT_EQ(address.find_first_not_of('\0', 2), std::string::npos);
  }
  // Takes the version override away again, so that later tests do not run with the last one set
  // here.
  ov::device::setSystemVersionText(std::nullopt);
}

TEST_F(ReachabilityTest, TargetsAndKeys) {
  EXPECT_EQ(QXReachability::reachabilityWithHostName(""), nullptr);
  // The length byte promises 16 bytes but only two are there, so no object is made.
  EXPECT_EQ(QXReachability::reachabilityWithAddress(ns::Data("\x10\x02", 2)), nullptr);
  // The explicit length is needed because the bytes contain zeros, at which a plain C string would
  // end.
  auto byAddress = QXReachability::reachabilityWithAddress(ns::Data("\x10\x02\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
  ASSERT_TRUE(byAddress);
  EXPECT_EQ(byAddress->key(), "");
  EXPECT_FALSE(byAddress->isEqual(*byAddress));  // no key: equal to nothing

  // Two separate objects for the same host are equal, because equality goes by key and not by
  // identity.
  auto a = QXReachability::reachabilityWithHostName("a.test");
  auto a2 = QXReachability::reachabilityWithHostName("a.test");
  auto b = QXReachability::reachabilityWithHostName("b.test");
  EXPECT_TRUE(a->isEqual(*a2));
  EXPECT_FALSE(a->isEqual(*b));

  // Without a target every query answers "no" and the notifier succeeds.
  QXReachability none(nullptr);
  EXPECT_TRUE(none.startNotifier());
  EXPECT_EQ(none.reachabilityFlags(), 0u);
  EXPECT_EQ(none.currentReachabilityStatus(), Status::NotReachable);

  // The address is taken in network byte order, as inet_addr and htonl deliver it. All ones reads
  // the same in either order.
  EXPECT_EQ(QXReachability::makeAddressKey(inet_addr("192.168.1.20")), "192.168.1.20");
  EXPECT_EQ(QXReachability::makeAddressKey(htonl(0x7f000001)), "127.0.0.1");
  EXPECT_EQ(QXReachability::makeAddressKey(0xffffffffu), "255.255.255.255");
}

}  // namespace
