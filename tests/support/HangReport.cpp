// In every test binary a test that runs far past any sane time is ended by
// the binary itself, before ctest's timeout kills it without a word: the
// report names the test and prints every thread's stack (through gdb, when
// the machine has it), so a hang seen once on a loaded machine can be read
// afterwards. OV_TEST_HANG_SECONDS sets the limit (0 turns the report off);
// the default stays below ctest's per-test timeout.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kDefaultLimitSeconds = 240;

long limitSeconds() {
  const char* v = std::getenv("OV_TEST_HANG_SECONDS");
  if (!v || !*v)
    return kDefaultLimitSeconds;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  return (end && *end == '\0' && n >= 0) ? n : kDefaultLimitSeconds;
}

// Shared with the watch thread, which outlives main's statics: allocated
// once and never freed.
struct Watch {
  std::mutex mu;
  std::string test;  // empty: no test is running
  Clock::time_point started;
  bool threadStarted = false;
};

Watch& watch() {
  static Watch* w = new Watch;
  return *w;
}

void printStacks() {
  // Let gdb attach where the kernel only lets a process be traced by its
  // own ancestors.
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  std::string pid = std::to_string(getpid());
  const char* argv[] = {"timeout",
                        "60",
                        "gdb",
                        "-batch",
                        "-nx",
                        "-iex",
                        "set print thread-events off",
                        "-p",
                        pid.c_str(),
                        "-ex",
                        "thread apply all bt",
                        nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t child = 0;
  int rc = posix_spawnp(&child, "timeout", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "hang report: could not start gdb to print the stacks\n");
    return;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "hang report: gdb did not print the stacks (is it installed?)\n");
}

[[noreturn]] void report(const std::string& test, long seconds) {
  std::fflush(stdout);
  std::fprintf(stderr, "\nhang report: %s has run for %ld s; the stacks of every thread follow\n",
               test.c_str(), seconds);
  std::fflush(stderr);
  printStacks();
  std::fprintf(stderr, "hang report: %s did not end within %ld s\n", test.c_str(), seconds);
  std::fflush(stderr);
  std::abort();
}

void watchLoop(long limit) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::string test;
    long ran = 0;
    {
      std::lock_guard lk(watch().mu);
      if (watch().test.empty())
        continue;
      ran = static_cast<long>(
          std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - watch().started).count());
      if (ran < limit)
        continue;
      test = watch().test;
    }
    report(test, ran);
  }
}

class HangReport : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& info) override {
    long limit = limitSeconds();
    if (limit == 0)
      return;
    std::lock_guard lk(watch().mu);
    watch().test = std::string(info.test_suite_name()) + "." + info.name();
    watch().started = Clock::now();
    if (!watch().threadStarted) {
      watch().threadStarted = true;
      std::thread(watchLoop, limit).detach();
    }
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard lk(watch().mu);
    watch().test.clear();
  }
};

const bool installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new HangReport);
  return true;
}();

}  // namespace
