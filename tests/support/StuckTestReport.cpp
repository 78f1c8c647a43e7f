// In every test binary a test that hangs or crashes says which it was:
// - one that runs far past any sane time is ended by the binary itself,
//   before ctest's timeout kills it without a word, with its name and every
//   thread's stack (through gdb, when the machine has it).
//   OV_TEST_HANG_SECONDS sets the limit (0 turns this off); the default stays
//   below ctest's per-test timeout. gdb gets OV_TEST_HANG_GDB_SECONDS (60),
//   and the process goes on to its end however gdb ended.
// - a fatal signal prints the running test's name and the stack of the
//   thread that took it, then ends the process as the signal would.
// Output is line-buffered, so what a test printed before either is kept.
// A hang or crash seen once on a loaded machine can then be read afterwards.

#include <execinfo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// How long gdb may take to print the stacks (OV_TEST_HANG_GDB_SECONDS, a
// decimal number of seconds, which `timeout` takes as it is).
std::string gdbLimit() {
  const char* v = std::getenv("OV_TEST_HANG_GDB_SECONDS");
  if (v && *v) {
    char* end = nullptr;
    const double n = std::strtod(v, &end);
    if (end && *end == '\0' && n > 0 && n <= 3600)
      return v;
  }
  return "60";
}

// gdb under `timeout`, from a shell that outlives both. A gdb cut off while
// it holds this process (attaching stops every thread) can leave the process
// stopped once it is gone, and a stopped process never ends by itself: the
// shell continues it after gdb has gone, however gdb ended. A gdb that does
// not end on its timeout's SIGTERM (with what it started: timeout signals
// its own process group) is killed 3 s later.
constexpr const char* kStacksScript =
    "timeout -k 3 \"$1\" gdb -batch -nx -iex 'set print thread-events off' -p \"$2\" "
    "-ex 'thread apply all bt'\n"
    "status=$?\n"
    "kill -CONT \"$2\"\n"
    "exit $status\n";

void printStacks() {
  // Let gdb attach where the kernel only lets a process be traced by its
  // own ancestors.
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  const std::string pid = std::to_string(getpid());
  const std::string limit = gdbLimit();
  const char* argv[] = {"sh", "-c", kStacksScript, "hang-report", limit.c_str(), pid.c_str(),
                        nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t child = 0;
  int rc = posix_spawnp(&child, "sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "hang report: could not start gdb to print the stacks\n");
    return;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // timeout's codes: 124 for its SIGTERM, 137 for its SIGKILL.
    if (code == 124 || code == 137)
      std::fprintf(stderr, "hang report: gdb was cut off after %s s\n", limit.c_str());
    else
      std::fprintf(stderr, "hang report: gdb did not print the stacks (is it installed?)\n");
  }
}

[[noreturn]] void report(const std::string& test, long seconds) {
  std::fflush(stdout);
  std::fprintf(stderr, "\nhang report: %s has run for %ld s; the stacks of every thread follow\n",
               test.c_str(), seconds);
  std::fflush(stderr);
  printStacks();
  std::fprintf(stderr, "hang report: %s did not end within %ld s\n", test.c_str(), seconds);
  std::fflush(stderr);
  ::signal(SIGABRT, SIG_DFL);  // reported already: no crash report on top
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

// The running test's name for the signal handler, which may not lock or
// allocate: written before the test starts, cleared after it ends.
char gCrashName[512];
std::atomic<bool> gCrashNameSet{false};

void writeAll(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n <= 0)
      return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

void onFatalSignal(int sig) {
  writeAll("\ncrash report: signal ");
  writeAll(strsignal(sig));
  if (gCrashNameSet.load()) {
    writeAll(" in ");
    writeAll(gCrashName);
  } else {
    writeAll(" outside any test");
  }
  writeAll("; the stack of the thread that took it:\n");
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
  // The default action ends the process as the signal would have.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void installCrashReport() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return;  // the sanitizer's own report of a fatal signal says more
#endif
  // Loads the unwinder now: backtrace() may not do so in a signal handler.
  void* frames[1];
  backtrace(frames, 1);
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    ::sigaction(sig, &action, nullptr);
}

class HangReport : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& info) override {
    const std::string name = std::string(info.test_suite_name()) + "." + info.name();
    gCrashNameSet.store(false);
    std::snprintf(gCrashName, sizeof gCrashName, "%s", name.c_str());
    gCrashNameSet.store(true);
    long limit = limitSeconds();
    if (limit == 0)
      return;
    std::lock_guard lk(watch().mu);
    watch().test = name;
    watch().started = Clock::now();
    if (!watch().threadStarted) {
      watch().threadStarted = true;
      std::thread(watchLoop, limit).detach();
    }
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    gCrashNameSet.store(false);
    std::lock_guard lk(watch().mu);
    watch().test.clear();
  }
};

const bool installed = [] {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  installCrashReport();
  ::testing::UnitTest::GetInstance()->listeners().Append(new HangReport);
  return true;
}();

}  // namespace
