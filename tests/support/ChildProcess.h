#pragma once
// The test binary run again as a child process, in a child role: for work a
// forked copy of the threaded test process cannot do safely (a thread that
// held a lock at the fork, the allocator's among them, never lets go of it
// in the copy). The child runs the one test case named, which reads its
// part from childRole() and skips when that is unset. Only exec follows the
// fork. The child dies with the test process (PR_SET_PDEATHSIG), so a test
// killed by its time limit leaves no orphan, and is killed when the object
// goes, so a test that fails half-way leaves none either.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Eventually.h"

extern char** environ;

namespace ovtest {

// How long a child's report or end is waited for.
inline constexpr std::chrono::seconds kChildReportLimit = kFarLimit;

inline constexpr const char* kChildRoleVariable = "OV_TEST_CHILD";

// The role this process was started in, or nullptr in a test process.
inline const char* childRole() { return std::getenv(kChildRoleVariable); }

class ChildProcess {
 public:
  struct Options {
    int input = -1;         // the child's standard input (else the parent's)
    std::vector<int> fds;   // handed to the child as descriptors 3, 4, ...
    bool keepOutput = false;  // the child's standard output (else /dev/null)
  };

  // Runs `test` ("Suite.Case") of this binary with childRole() == `role`.
  ChildProcess(const std::string& test, const std::string& role, const Options& options) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=" + test};
    std::vector<std::string> env;
    const std::string prefix = std::string(kChildRoleVariable) + "=";
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string(*e).rfind(prefix, 0) != 0)
        env.emplace_back(*e);
    env.push_back(prefix + role);
    std::vector<char*> argv, envp;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    const int quiet = options.keepOutput ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const int count = static_cast<int>(options.fds.size());
    std::vector<int> high(options.fds.size());  // no allocation after the fork
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent)
        ::_exit(126);  // the parent went before the line above
      if (options.input >= 0)
        ::dup2(options.input, 0);
      if (quiet >= 0)
        ::dup2(quiet, 1);
      // Through descriptors above the targets, so that none overwrites a
      // descriptor still to be handed on.
      for (int i = 0; i < count; ++i)
        high[i] = ::fcntl(options.fds[i], F_DUPFD_CLOEXEC, 3 + count);
      for (int i = 0; i < count; ++i)
        if (high[i] < 0 || ::dup2(high[i], 3 + i) < 0)
          ::_exit(125);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    if (quiet >= 0)
      ::close(quiet);
  }
  ~ChildProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  void kill(int signal) {
    if (pid_ > 0 && !status_)
      ::kill(pid_, signal);
  }
  // The wait status once the child ended within `limit`; nullopt when it
  // still runs (the destructor kills it).
  std::optional<int> waitFor(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && !status_) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_)
        status_ = status;
      else if (done < 0 || std::chrono::steady_clock::now() > end)
        break;
      else
        ::usleep(2000);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Reads one byte of `fd` within `limit`: 1 when one came, 0 at its end,
// -1 when nothing came in time (or the read failed).
inline int readByteWithin(int fd, char* c, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      return -1;
    const ssize_t n = ::read(fd, c, 1);
    if (n < 0 && errno == EINTR)
      continue;
    return n < 0 ? -1 : static_cast<int>(n);
  }
}

}  // namespace ovtest
