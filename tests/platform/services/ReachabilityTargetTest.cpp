// Reachability targets of the network stand-in: flags from the scripted
// network state, fixed flags, change callbacks on the main queue.

#include <gtest/gtest.h>

#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "platform/services/Reachability.h"

namespace {

// Drives the shared svc::Reachability through targets made from names and raw addresses, and
// checks the flags and callbacks they give. A test changes the network or fixes a target's flags,
// then reads the target directly or drains the main run loop to see what its callback heard.
// Network and run loop are shared by the whole process, so the fixture resets both around each
// test.
class ReachabilityTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatch::RunLoop::main().resetForTesting();
    network.reset();
  }
  void TearDown() override {
    network.reset();
    dispatch::RunLoop::main().resetForTesting();
  }
  svc::Reachability& network = svc::Reachability::shared();
};

TEST_F(ReachabilityTargetTest, FlagsFollowTheNetworkUnlessFixed) {
  auto target = network.targetWithName("host.test");
  ASSERT_TRUE(target);
  struct Case {
    int kind;
    uint32_t flags;
  };
  for (auto c : {Case{svc::Reachability::kKindWiFi, svc::kReachabilityFlagReachable},
                 Case{svc::Reachability::kKind3G,
                      svc::kReachabilityFlagReachable | svc::kReachabilityFlagIsWWAN},
                 Case{svc::Reachability::kKindNone, 0}}) {
    network.setNetworkKind(c.kind);
    EXPECT_EQ(target->flags(), c.flags) << c.kind;
  }
  network.setStatus(svc::ReachabilityStatus::Unknown);
  // An unknown network gives no flags at all, which differs from the 0 that kKindNone gives above.
  EXPECT_EQ(target->flags(), std::nullopt);
  target->setFlags(svc::kReachabilityFlagIsDirect);
  EXPECT_EQ(target->flags(), svc::kReachabilityFlagIsDirect);
  target->setFlags(std::nullopt);
  EXPECT_EQ(target->flags(), std::nullopt);
}

TEST_F(ReachabilityTargetTest, MalformedAddressesMakeNoTarget) {
  EXPECT_EQ(network.targetWithName(""), nullptr);
  EXPECT_EQ(network.targetWithAddress(""), nullptr);
  EXPECT_EQ(network.targetWithAddress(ns::Data("\x1c\x1e\0\0", 4)), nullptr);   // IPv6, cut
  EXPECT_EQ(network.targetWithAddress(ns::Data(16, '\0')), nullptr);            // no length
  ns::Data inet(16, '\0');
  // Byte 0 holds the length and byte 1 the family; with both filled in, the 16 zero bytes refused
  // above make a target.
  inet[0] = 16;
  inet[1] = svc::kAddressFamilyInet;
  EXPECT_NE(network.targetWithAddress(inet), nullptr);
}

TEST_F(ReachabilityTargetTest, ScheduledCallbackRunsOnMainForChangesOnly) {
  auto target = network.targetWithName("host.test");
  auto idle = network.targetWithName("idle.test");  // never scheduled
  std::vector<uint32_t> heard, idleHeard;
  target->setCallback([&](uint32_t flags) { heard.push_back(flags); });
  idle->setCallback([&](uint32_t flags) { idleHeard.push_back(flags); });
  ASSERT_TRUE(target->scheduleWithMainRunLoop());

  network.setNetworkKind(svc::Reachability::kKindWiFi);  // unchanged
  network.setNetworkKind(svc::Reachability::kKindNone);
  EXPECT_TRUE(heard.empty());
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(heard, std::vector<uint32_t>{0});

  // Queues the current flags again even though they are still 0, hence the second 0 below; the
  // fixed flags then add the third entry.
  network.fireChange();  // a network change the flags do not show
  target->setFlags(svc::kReachabilityFlagReachable);
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(heard, (std::vector<uint32_t>{0, 0, svc::kReachabilityFlagReachable}));

  target->unscheduleFromMainRunLoop();
  // Goes from Reachable to 0, a change a scheduled target would report, so the count staying at 3
  // shows that unscheduling worked.
  target->setFlags(0);
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(heard.size(), 3u);
  EXPECT_TRUE(idleHeard.empty());
}

}  // namespace
