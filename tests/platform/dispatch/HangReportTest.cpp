// A test that hangs ends its binary with the hang report, whose gdb stops the
// process while it attaches (tests/support/StuckTestReport.cpp). A gdb cut
// off by its limit must leave the process going on to its end, never stopped
// for good, and nothing it started behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

namespace {

// The child's part: a test that runs past its hang limit.
TEST(HangReportChild, RunsPastItsLimit) {
  if (!ovtest::childRole())
    GTEST_SKIP() << "runs only as the child of HangReportTest";
  std::this_thread::sleep_for(ovtest::kFarLimit);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The state letter of /proc/<pid>/stat ("T" for stopped), or "gone".
std::string stateOf(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? "gone"
                                                                : stat.substr(close + 2, 1);
}

// Stands in for a gdb that hangs while it holds the process: it stops the
// process as an attach does, then waits on a child of its own, both deaf to
// SIGTERM, until they are killed. Writes both pids to "pids" beside itself.
constexpr const char* kStuckGdb = R"(#!/bin/sh
while [ $# -gt 0 ]; do
  [ "$1" = -p ] && pid=$2
  shift
done
here=$(dirname "$0")
echo $$ >>"$here/pids"
trap '' TERM
kill -STOP "$pid"
sleep 600 &
echo $! >>"$here/pids"
wait
)";

TEST(HangReportTest, ADebuggerCutOffLeavesNoProcessStopped) {
  struct Folder {
    std::string path = ovtest::makeTempDir("hang-report");
    ~Folder() { ovtest::removeTempDir(path); }
  } tmp;
  ASSERT_FALSE(tmp.path.empty());
  const std::string bin = tmp.path + "/bin";
  ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
  {
    std::ofstream out(bin + "/gdb");
    out << kStuckGdb;
  }
  ASSERT_EQ(::chmod((bin + "/gdb").c_str(), 0700), 0);
  const char* path = std::getenv("PATH");

  struct Case {
    const char* what;
    const char* gdbSeconds;
    bool stuck;  // the stand-in above, else the real gdb
  };
  // The real gdb cut off at moments from before its attach to after it has
  // printed (an attach took 0.6 to 1 s of a small program on a quiet
  // machine); the stand-in by its limit, then killed.
  const Case cases[] = {{"stuck gdb", "1", true},
                        {"gdb at 0.3 s", "0.3", false},
                        {"gdb at 0.8 s", "0.8", false},
                        {"gdb at 1.5 s", "1.5", false},
                        {"gdb at 3 s", "3", false}};
  struct Run {
    const Case* c;
    std::string errors;
    std::unique_ptr<ovtest::ChildProcess> child;
  };
  std::vector<Run> runs;
  for (const Case& c : cases) {
    Run run{&c, tmp.path + "/errors-" + std::to_string(runs.size()), nullptr};
    const int errors = ::open(run.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(errors, 0);
    ovtest::ChildProcess::Options options;
    options.errors = errors;
    options.set = {"OV_TEST_HANG_SECONDS=1",
                   std::string("OV_TEST_HANG_GDB_SECONDS=") + c.gdbSeconds};
    if (c.stuck)
      options.set.push_back("PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin"));
    run.child = std::make_unique<ovtest::ChildProcess>("HangReportChild.RunsPastItsLimit", "hangs",
                                                       options);
    ::close(errors);
    ASSERT_TRUE(run.child->started());
    runs.push_back(std::move(run));
  }

  // A process left stopped never ends: the wait runs out, in state T. One
  // wait for all, which end together.
  const auto until = std::chrono::steady_clock::now() + ovtest::kChildReportLimit;
  for (Run& run : runs) {
    SCOPED_TRACE(run.c->what);
    const pid_t pid = run.child->pid();
    const auto status = run.child->waitFor(std::max(
        std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                          until - std::chrono::steady_clock::now())));
    if (!status) {
      ADD_FAILURE() << "still running, state " << stateOf(pid);
      continue;
    }
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGABRT) << *status;
    const std::string errors = readFile(run.errors);
    EXPECT_NE(errors.find("hang report: HangReportChild.RunsPastItsLimit has run for"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("hang report: HangReportChild.RunsPastItsLimit did not end within"),
              std::string::npos)
        << errors;
    if (run.c->stuck)
      EXPECT_NE(errors.find("hang report: gdb was cut off after 1 s"), std::string::npos) << errors;
  }

  // What the stand-in started is gone (reaped by whoever adopted it, or a
  // zombie until then).
  std::ifstream pids(bin + "/pids");
  int count = 0;
  for (pid_t pid = 0; pids >> pid; ++count) {
    const bool gone = ovtest::eventually([&] {
      const std::string state = stateOf(pid);
      return state == "gone" || state == "Z";
    });
    EXPECT_TRUE(gone) << "process " << pid << " of the stand-in left in state " << stateOf(pid);
    if (!gone)
      ::kill(pid, SIGKILL);
  }
  EXPECT_EQ(count, 2);
}

}  // namespace
