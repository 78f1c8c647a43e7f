// A child a test starts dies with the process that started it, also when
// that process is killed and its own end (the object's kill and reap) never
// runs (tests/support/ChildProcess.h).
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

namespace {

// The middle process's part: starts a program that would sleep for ten
// minutes, tells the test its pid on descriptor 3 once it runs the program
// (past the start's own check that its parent is still there), and waits to
// be killed.
TEST(ProcessMiddleChild, StartsAProgramAndWaits) {
  if (!ovtest::childRole())
    GTEST_SKIP() << "runs only as the child of ProcessTest";
  ovtest::Program sleeper("/bin/sleep", {"600"}, {});
  ASSERT_TRUE(sleeper.started());
  const std::string comm = "/proc/" + std::to_string(sleeper.pid()) + "/comm";
  ASSERT_TRUE(ovtest::eventually(
      [&] {
        std::ifstream in(comm);
        std::string name;
        return std::getline(in, name) && name == "sleep";
      },
      ovtest::kChildReportLimit));
  const std::string line = std::to_string(sleeper.pid()) + "\n";
  ASSERT_EQ(::write(3, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(3);
  std::this_thread::sleep_for(ovtest::kFarLimit);
}

// The test process adopts what its children leave (as a subreaper) for the
// test's length, so it can tell how the grandchild ended and reap it.
class AdoptOrphans {
 public:
  AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

TEST(ProcessTest, AProgramDiesWithTheProcessThatStartedItWhenThatIsKilled) {
  AdoptOrphans adopt;
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  ovtest::ChildProcess middle("ProcessMiddleChild.StartsAProgramAndWaits", "middle",
                              {.fds = {report[1]}});
  ::close(report[1]);
  ASSERT_TRUE(middle.started());
  std::string pid;
  for (char c = 0;
       ovtest::readByteWithin(report[0], &c, ovtest::kChildReportLimit) == 1 && c != '\n';)
    pid += c;
  ::close(report[0]);
  ASSERT_FALSE(pid.empty()) << "the middle process told no pid";
  const pid_t grandchild = std::stoi(pid);

  // Killed: no destructor of the middle process runs.
  middle.kill(SIGKILL);
  const auto middleEnd = middle.waitFor(ovtest::kChildReportLimit);
  ASSERT_TRUE(middleEnd && WIFSIGNALED(*middleEnd));

  int status = 0;
  const bool died = ovtest::eventually(
      [&] { return ::waitpid(grandchild, &status, WNOHANG) == grandchild; }, ovtest::kFarLimit);
  if (!died) {
    ::kill(grandchild, SIGKILL);
    ::waitpid(grandchild, &status, 0);
  }
  ASSERT_TRUE(died) << "the program outlived the process that started it";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

}  // namespace
