// Every binary's death tests run the binary again for the child, which dies
// with the test process (tests/support/DeathTestChildren.cpp).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

TEST(DeathTestChildTest, TheChildRunsTheBinaryAgainAndDiesWithItsParent) {
  EXPECT_EQ(GTEST_FLAG_GET(death_test_style), "threadsafe");
  EXPECT_EXIT(
      {
        int signal = 0;
        ::prctl(PR_GET_PDEATHSIG, &signal);
        ::_exit(signal == SIGKILL ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
