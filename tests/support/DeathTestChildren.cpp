// A death test's child dies with the test process that started it, so a test
// process killed from outside (ctest's time limit, a kill by hand) leaves no
// child running until the child's own hang watch ends it.
//
// Every death test runs in the "threadsafe" style: gtest runs this binary
// again, up to the test, with --gtest_internal_run_death_test=..., rather than
// forking the threaded test process (after a fork only exec is safe). That
// child asks, as it starts, for SIGKILL at its parent's end; the parent's
// pid, which each test process leaves in the environment, closes the window
// in which the parent ended before the request.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr const char* kParentVariable = "OV_DEATH_TEST_PARENT";

bool isDeathTestChild() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  for (std::string arg; std::getline(in, arg, '\0');)
    if (arg.rfind("--gtest_internal_run_death_test=", 0) == 0)
      return true;
  return false;
}

// Sets the style once the tests begin: gtest's flags are static objects of
// another file, which may be made after this file's (a value given to one
// before it is made is lost, and leaks).
class ThreadsafeDeathTests : public testing::Environment {
 public:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

const bool diesWithItsParent = [] {
  if (isDeathTestChild()) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char* parent = std::getenv(kParentVariable);
    if (parent && std::to_string(::getppid()) != parent)
      ::_exit(1);  // the parent went before the request: nobody waits for this
  } else {
    ::setenv(kParentVariable, std::to_string(::getpid()).c_str(), 1);
  }
  testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);  // gtest owns it
  return true;
}();

}  // namespace
