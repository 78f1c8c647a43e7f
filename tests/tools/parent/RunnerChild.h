#pragma once
// One orvanta-parent process for tests that drive the runner program as a
// user does: commands on its standard input, screens read from its output.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/BuildPaths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/tools/parent/ScreenText.h"

namespace runner_test {

// One orvanta-parent process with pipes to its standard input and output. It
// dies with the test process and is killed and reaped with the object
// (ovtest::Process); every wait for it is bounded in real time.
class Child : public ovtest::Process {
 public:
  // `env`: variables set for the child on top of this process's environment.
  Child(const std::vector<std::string>& args, const std::string& tmpdir,
        std::vector<std::string> env = {}) {
    // Close-on-exec, so that no other child the test starts holds this one's
    // input open (its end of input would never come) or its output.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
      return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    // Everything the child needs is made before fork: only exec follows.
    // The child takes this process's environment (under a sanitizer run, the
    // procedure's options and log folder) with its own temporary folder.
    env.push_back("TMPDIR=" + tmpdir);
    env = ovtest::environmentWith(env);
    std::vector<std::string> all = {ovtest::runnerBinary()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> envp = ovtest::execArray(env), argv = ovtest::execArray(all);
    spawn([&] {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      ::execve(argv[0], argv.data(), envp.data());
    });
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Child() {
    if (in_ >= 0)
      ::close(in_);
    if (out_ >= 0)
      ::close(out_);
    // ~Process kills and reaps the process unless it was seen to end.
  }

  void send(const std::string& lines) {
    for (size_t done = 0; done < lines.size();) {
      const ssize_t n = ::write(in_, lines.data() + done, lines.size() - done);
      if (n <= 0)
        return;
      done += static_cast<size_t>(n);
    }
  }
  void closeInput() {
    ::close(in_);
    in_ = -1;
  }
  // Reads output until `text` appears after the place the last call stopped
  // at (true) or the output ends or the far bound passes (false).
  bool readUntil(const std::string& text) {
    return readUntil(text, std::chrono::steady_clock::now() + ovtest::kFarLimit);
  }
  // Runs `command`, then `show`, and answers the screen that show printed.
  // Once the output has ended (the process exited) the failure is reported
  // once, with the output, and later calls answer the last screen at once.
  std::string screenAfter(const std::string& command) {
    std::string screen;
    if (!tryScreenAfter(command, &screen) && !endReported_) {
      endReported_ = ended_;
      ADD_FAILURE() << "no screen after " << command << (ended_ ? ": the output ended\n" : "\n")
                    << output_;
    }
    return screen;
  }
  // As screenAfter(), false when no screen came.
  bool tryScreenAfter(const std::string& command, std::string* screen) {
    if (ended_) {
      *screen = runner_test::lastScreen(output_.substr(0, cursor_));
      return false;
    }
    send(command + "\nshow\n");
    const bool shown =
        readUntil("> " + command + "\n") && readUntil("> show\n") && readUntil("\n---\n");
    *screen = runner_test::lastScreen(output_.substr(0, cursor_));
    return shown;
  }
  // Reads the rest of the output and waits for the exit, both within the far
  // bound; the exit code, or 128 + the signal that ended the process. A
  // process that outlives the bound fails the test and is killed and reaped
  // (-1).
  int wait() {
    const auto end = std::chrono::steady_clock::now() + ovtest::kFarLimit;
    readUntil("\x01never printed\x01", end);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (const auto status = waitFor(std::max(left, std::chrono::milliseconds(0))))
      return code(*status);
    ADD_FAILURE() << "orvanta-parent did not end within " << ovtest::kFarLimit.count() << " s";
    killAndReap();
    return -1;
  }
  // Whether the process still runs (its exit is taken when it has ended).
  bool running() { return !waitFor(std::chrono::milliseconds(0)); }
  // Like wait(), but gives the process `seconds` to end after its output
  // has ended; -1 (and the process killed) when it does not.
  int waitWithin(int seconds) {
    readUntil("\x01never printed\x01");
    if (const auto status = waitFor(std::chrono::seconds(seconds)))
      return code(*status);
    killAndReap();
    return -1;
  }
  const std::string& output() const { return output_; }
  // Whether the output has ended: the process closed it, mostly by exiting.
  bool ended() const { return ended_; }
  // Whether some thread of the process still holds its open files: it may
  // still run. A process that ends releases them before its parent can see
  // it ended (waitpid), so a reader of a pipe it held sees the pipe's end
  // while running() may still answer true for a moment.
  bool holdsFiles() const {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path tasks = "/proc/" + std::to_string(pid()) + "/task";
    for (fs::directory_iterator t(tasks, ec), end; !ec && t != end; t.increment(ec)) {
      std::error_code fdEc;
      if (fs::directory_iterator fds(t->path() / "fd", fdEc); !fdEc && fds != fs::directory_iterator())
        return true;
    }
    return false;
  }
  // Whether the process's main thread waits, within the far bound, to write
  // to a pipe: its output, once this side reads it no more and the pipe is
  // full.
  bool mainThreadWaitsToWrite() const {
    const std::string where = "/proc/" + std::to_string(pid()) + "/wchan";
    const auto end = std::chrono::steady_clock::now() + ovtest::kFarLimit;
    for (;;) {
      std::string waits;
      std::ifstream(where) >> waits;
      if (waits.find("pipe_write") != std::string::npos)
        return true;
      if (std::chrono::steady_clock::now() > end)
        return false;
      ::usleep(20000);
    }
  }
  // Waits up to `seconds` for the exit, reading none of the output; the exit
  // code, or 128 + the signal; -1 (and the process killed) when it does not
  // end in time.
  int waitUnread(int seconds) {
    if (const auto status = waitFor(std::chrono::seconds(seconds)))
      return code(*status);
    killAndReap();
    return -1;
  }

 private:
  static int code(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void killAndReap() {
    kill(SIGKILL);
    waitFor(ovtest::kFarLimit);
  }
  bool readUntil(const std::string& text, std::chrono::steady_clock::time_point end) {
    for (;;) {
      if (const size_t at = output_.find(text, cursor_); at != std::string::npos) {
        cursor_ = at + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0)
        return false;
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR)
        continue;
      if (ready <= 0)
        return false;
      char buf[65536];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        ended_ = true;
        return false;
      }
      output_.append(buf, static_cast<size_t>(n));
    }
  }

  int in_ = -1;
  int out_ = -1;
  std::string output_;
  size_t cursor_ = 0;
  bool ended_ = false;
  bool endReported_ = false;
};

}  // namespace runner_test
