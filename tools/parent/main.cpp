// orvanta-parent: runs the app on Linux against the embedded sandbox servers
// (or the servers given by flags) and takes commands from the terminal or a
// script file. See Runner.h for the commands.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

#include "platform/dispatch/GlobalWork.h"
#include "platform/dispatch/RunLoop.h"
#include "tools/parent/Runner.h"

namespace {

// Standard input read with read(2): a reader blocked on it holds no lock of
// the C library, so the process can end while it waits for a line.
class FdInput : public std::streambuf {
 public:
  explicit FdInput(int fd) : fd_(fd) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr())
      return traits_type::to_int_type(*gptr());
    ssize_t n = 0;
    do {
      n = ::read(fd_, buffer_, sizeof buffer_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
      return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  int fd_;
  char buffer_[4096];
};

// What the app's libraries write to standard output themselves (the IM
// core's line when its log starts) goes to the runner whole lines at a time,
// which prints them as the app's console lines ("[log] ..."): they neither
// pass for the runner's own output nor cut into a screen. Without a sink
// (before and after the session) lines go out unchanged.
class ConsoleLines : public std::streambuf {
 public:
  explicit ConsoleLines(std::streambuf* out) : out_(out) {}
  void setSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lk(mu_);
    sink_ = std::move(sink);
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> lk(mu_);
    for (std::streamsize i = 0; i < n; ++i) {
      if (s[i] != '\n') {
        line_ += s[i];
        continue;
      }
      if (sink_) {
        sink_(line_);
      } else {
        line_ += '\n';
        out_->sputn(line_.data(), static_cast<std::streamsize>(line_.size()));
        out_->pubsync();
      }
      line_.clear();
    }
    return n;
  }

 private:
  std::streambuf* out_;
  std::mutex mu_;
  std::function<void(const std::string&)> sink_;
  std::string line_;
};

}  // namespace

int main(int argc, char** argv) {
  // This thread runs the app's main queue: claimed before any other thread
  // (the signal watcher, the servers', the transfers') exists.
  dispatch::RunLoop::main().claimMainThread();
  runner::RunnerOptions options;
  std::string error;
  if (!runner::Runner::parseArgs(argc, argv, &options, &error)) {
    std::cerr << "orvanta-parent: " << error << "\n" << runner::Runner::usageHint();
    return 2;
  }
  if (options.help) {
    std::cout << runner::Runner::usage();
    return 0;
  }
  std::signal(SIGPIPE, SIG_IGN);
  // Ctrl-C, SIGTERM and SIGHUP (a closed terminal) end the session as `quit`
  // does, so the temporary home is removed: every thread leaves them blocked
  // and one watcher takes them. The embedded servers' kept state is written at
  // once, before anything may cut the end short. The session's end then
  // has Runner::kSignalBound; should the process not have ended a moment
  // after that, or a second signal come, the watcher ends it.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::thread([stops] {
    int signal = 0;
    if (sigwait(&stops, &signal) != 0)
      return;
    runner::Runner::requestStop(signal);
    runner::Runner::saveKeptState();
    const timespec grace{runner::Runner::kSignalBound.count() + 1, 0};
    sigtimedwait(&stops, nullptr, &grace);
    runner::Runner::endProcessNow(128 + signal);
  }).detach();

  std::ifstream script;
  if (!options.script.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(options.script, ec)) {
      std::cerr << "orvanta-parent: the script " << options.script
                << (std::filesystem::exists(options.script, ec) ? " is not a file"
                                                                 : " does not exist")
                << "\n";
      return 1;
    }
    script.open(options.script);
    if (!script) {
      std::cerr << "orvanta-parent: cannot read the script " << options.script << "\n";
      return 1;
    }
  }

  // Never destroyed: a reader may still wait on it while the process ends.
  static auto* input = new std::istream(new FdInput(STDIN_FILENO));
  // The runner writes to standard output itself; anything else written
  // there becomes a console line of the session. Never destroyed: a worker
  // thread may still write as the process ends.
  static auto* screen = new std::ostream(std::cout.rdbuf());
  static auto* console = new ConsoleLines(std::cout.rdbuf());
  std::cout.rdbuf(console);
  int status = 0;
  {
    runner::Runner r(options, *screen);
    console->setSink([&r](const std::string& line) { r.console(line); });
    r.setLauncher(runner::defaultAppLauncher());
    if (r.start(&error)) {
      status =
          script.is_open() ? r.run(script) : r.runInteractive(*input, isatty(STDIN_FILENO) != 0);
    } else {
      std::cerr << "orvanta-parent: " << error << "\n";
      status = 1;
    }
    console->setSink(nullptr);
  }
  const int signal = runner::Runner::stopSignal();
  if (signal != 0)
    status = 128 + signal;
  // The app has ended: the global queues take no new work, and what they
  // still run ends before the statics it may use are destroyed, within what
  // is left of the session end's one deadline. Should some of it not end in
  // time, the process ends without destroying them (and the temporary home
  // goes once it has ended).
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      runner::Runner::endDeadline() - std::chrono::steady_clock::now());
  const bool finished = dispatch::finishGlobalWork(std::max(left, std::chrono::milliseconds(0)));
  if (!finished || !runner::Runner::endedInTime()) {
    screen->flush();
    std::cerr.flush();
    runner::Runner::endProcessNow(status);
  }
  return status;
}
