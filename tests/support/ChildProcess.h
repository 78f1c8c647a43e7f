#pragma once
// Child processes a test starts, which end with it. Each dies with the test
// process (PR_SET_PDEATHSIG: with the thread that started it, which for a
// test is the one it runs on), so a test killed by its time limit leaves no
// orphan, and is killed and reaped when its object goes, so a test that
// fails half-way leaves none either; its end is waited for within a bound
// of real time. Only exec follows the fork (a thread that held a lock at the
// fork, the allocator's among them, never lets go of it in the copy).
//
// ChildProcess runs this test binary again in a child role, for work a
// forked copy of the threaded test process cannot do safely: the child runs
// the one test case named, which reads its part from childRole() and skips
// when that is unset. Program runs another program of the build.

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

// A started child: killed and reaped with the object unless it was seen to end.
class Process {
 public:
  ~Process() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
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
  // Its exit code once it exited by itself within `limit`; -1 when it did
  // not end in time (killed with the object) or a signal ended it.
  int exitCodeWithin(std::chrono::milliseconds limit) {
    const auto status = waitFor(limit);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }

 protected:
  Process() = default;
  // Forks: the child asks for SIGKILL at the test process's end, then runs
  // `inChild`, which may only make async-signal-safe calls and must exec or
  // _exit.
  template <class InChild>
  void spawn(InChild inChild) {
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent)
        ::_exit(126);  // the parent went before the line above
      inChild();
      ::_exit(127);
    }
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// This process's environment with the "NAME=value" entries of `set` in
// place of those variables' own values, for a child's exec.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    if (std::none_of(set.begin(), set.end(),
                     [&](const std::string& given) { return given.rfind(name, 0) == 0; }))
      env.push_back(entry);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

// The array exec takes: each string's characters, then a null. The strings
// must outlive it.
inline std::vector<char*> execArray(std::vector<std::string>& strings) {
  std::vector<char*> array;
  for (auto& s : strings)
    array.push_back(s.data());
  array.push_back(nullptr);
  return array;
}

class ChildProcess : public Process {
 public:
  struct Options {
    int input = -1;         // the child's standard input (else the parent's)
    std::vector<int> fds;   // handed to the child as descriptors 3, 4, ...
    bool keepOutput = false;  // the child's standard output (else /dev/null)
    int output = -1;  // where the child's standard output and error go, when given
    int errors = -1;          // the child's standard error (else the parent's)
    std::vector<std::string> set;  // "NAME=value" in place of those variables' values
  };

  // Runs `test` ("Suite.Case") of this binary with childRole() == `role`.
  ChildProcess(const std::string& test, const std::string& role, const Options& options) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=" + test};
    std::vector<std::string> set = options.set;
    set.push_back(std::string(kChildRoleVariable) + "=" + role);
    std::vector<std::string> env = environmentWith(set);
    std::vector<char*> argv = execArray(args), envp = execArray(env);
    const int quiet = options.output >= 0 ? ::fcntl(options.output, F_DUPFD_CLOEXEC, 0)
                      : options.keepOutput ? -1
                                           : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const bool errorsToo = options.output >= 0;
    const int count = static_cast<int>(options.fds.size());
    std::vector<int> high(options.fds.size());  // no allocation after the fork
    spawn([&] {
      if (options.input >= 0)
        ::dup2(options.input, 0);
      if (quiet >= 0)
        ::dup2(quiet, 1);
      if (errorsToo && quiet >= 0)
        ::dup2(quiet, 2);
      if (options.errors >= 0)
        ::dup2(options.errors, 2);
      // Through descriptors above the targets, so that none overwrites a
      // descriptor still to be handed on.
      for (int i = 0; i < count; ++i)
        high[i] = ::fcntl(options.fds[i], F_DUPFD_CLOEXEC, 3 + count);
      for (int i = 0; i < count; ++i)
        if (high[i] < 0 || ::dup2(high[i], 3 + i) < 0)
          ::_exit(125);
      ::execve(argv[0], argv.data(), envp.data());
    });
    if (quiet >= 0)
      ::close(quiet);
  }
};

// Another program run as a child with this process's environment (the
// "NAME=value" entries of `set` in place of those variables' values), its
// standard output and error written to files (or /dev/null when a path is
// empty; one file when both name it). SIGINT and SIGTERM act on it as they
// would on a program started from a shell, whatever this process ignores or
// blocks.
class Program : public Process {
 public:
  struct Options {
    std::string out;
    std::string err;
  };

  Program(const std::string& path, const std::vector<std::string>& args, const Options& options,
          const std::vector<std::string>& set = {}) {
    std::vector<std::string> all = {path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<std::string> env = environmentWith(set);
    std::vector<char*> argv = execArray(all), envp = execArray(env);
    const auto open = [](const std::string& file) {
      return file.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                          : ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    };
    const int out = open(options.out);
    const int err =
        options.err == options.out ? ::fcntl(out, F_DUPFD_CLOEXEC, 0) : open(options.err);
    if (out >= 0 && err >= 0) {
      spawn([&] {
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGINT, &dfl, nullptr);
        ::sigaction(SIGTERM, &dfl, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
          ::_exit(125);
        ::execve(argv[0], argv.data(), envp.data());
      });
    }
    for (int fd : {out, err})
      if (fd >= 0)
        ::close(fd);
  }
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
