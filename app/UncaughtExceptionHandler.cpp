#include "app/UncaughtExceptionHandler.h"

#include <cxxabi.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <typeinfo>

#include "app/TVorClick.h"

namespace {

std::atomic<bool> gInstalled{false};

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                             std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// Raises the signal with default handling; it is unblocked afterwards because
// inside its own handler it would stay pending.
void raiseUnblocked(int signo) {
  ::signal(signo, SIG_DFL);
  ::raise(signo);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// Default handling again for every signal install() hooks.
void restoreDefaultSignals() {
  for (int signo : UncaughtExceptionHandler::handledSignals()) ::signal(signo, SIG_DFL);
}

// Ends the process by `signo`, default handling restored; a signal that does
// not end it ends it the default way.
[[noreturn]] void endBySignal(int signo) {
  if (signo > 0 && signo < NSIG) raiseUnblocked(signo);
  ::signal(SIGABRT, SIG_DFL);
  std::abort();
}

// Only one crash is handled, by the thread that claims it first (its kernel
// thread id, 0 while none). A crash on another thread meanwhile waits for
// that record; a second fault on the claiming thread, or one while saving,
// ends the process with default handling.
std::atomic<pid_t> gHandlingThread{0};

pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Milliseconds on the monotonic clock (safe inside a signal handler).
int64_t monotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A fatal signal's record is saved off its handler. The handler may only
// make calls that are safe there (the fault may have struck inside the
// allocator, holding its lock), so it takes the raw stack, hands the signal
// to a thread that install() keeps waiting for it, and waits at most
// kSaveBoundMs for that thread to have saved the record; then the signal
// ends the process. The pipes order the hand-over. The saver thread blocks
// the handled signals, so a process-directed one goes to a thread that can
// wait for the saver.
struct CrashSaver {
  static constexpr int kSaveBoundMs = 10000;
  int request[2] = {-1, -1};
  int done[2] = {-1, -1};
  int signo = 0;
  int count = 0;
  void* frames[UncaughtExceptionHandler::kMaxFrames];
  std::atomic<pid_t> thread{0};
  std::atomic<bool> ready{false};
};
CrashSaver gSaver;

sigset_t handledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : UncaughtExceptionHandler::handledSignals()) sigaddset(&set, signo);
  return set;
}

void saveSignalledCrashes() {
  gSaver.thread = currentThreadId();
  for (;;) {
    char b;
    const ssize_t n = ::read(gSaver.request[0], &b, 1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n != 1)
      return;
    UncaughtException e = UncaughtExceptionHandler::signalException(
        gSaver.signo, gSaver.frames, gSaver.count);
    TVorClick::saveCrashLog({e.name, e.reason, e.callStackSymbols});
    while (::write(gSaver.done[1], &b, 1) < 0 && errno == EINTR) {
    }
  }
}

void startCrashSaver() {
  if (gSaver.ready)
    return;
  // backtrace() loads its unwinder on its first call, which allocates: made
  // here, so the handler's call does not.
  void* warm[1];
  ::backtrace(warm, 1);
  if (::pipe2(gSaver.request, O_CLOEXEC) != 0)
    return;
  if (::pipe2(gSaver.done, O_CLOEXEC) != 0)
    return;
  // The thread starts with the handled signals blocked (a new thread takes
  // its creator's mask), so none reaches it even before its first step.
  const sigset_t handled = handledSet();
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &handled, &previous);
  std::thread(saveSignalledCrashes).detach();
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  gSaver.ready = true;
}

// Waits until the monotonic time `deadlineMs` (or until `fd` is readable
// when it is not -1); an interrupted wait goes on for the time left. True
// when `fd` became readable.
bool waitUntil(int64_t deadlineMs, int fd) {
  for (;;) {
    const int64_t left = deadlineMs - monotonicMs();
    if (left <= 0)
      return false;
    pollfd answer{fd, POLLIN, 0};
    const int n = ::poll(&answer, fd < 0 ? 0 : 1, static_cast<int>(left));
    if (n == 1)
      return true;
    if (n < 0 && errno != EINTR)
      return false;
  }
}

// Hands the signal to the saver thread and waits, bounded, for its record.
void saveOffHandler(int signo) {
  gSaver.count = ::backtrace(gSaver.frames, UncaughtExceptionHandler::kMaxFrames);
  gSaver.signo = signo;
  const int64_t deadline = monotonicMs() + CrashSaver::kSaveBoundMs;
  char b = 1;
  ssize_t n;
  while ((n = ::write(gSaver.request[1], &b, 1)) < 0 && errno == EINTR) {
  }
  if (n != 1 || !waitUntil(deadline, gSaver.done[0]))
    return;
  while (::read(gSaver.done[0], &b, 1) < 0 && errno == EINTR) {
  }
}

void onSignal(int signo) {
  const int saved = errno;
  const pid_t self = currentThreadId();
  pid_t first = 0;
  if (self == gSaver.thread) {
    // The save itself failed (an abort while saving): nothing can save now.
  } else if (gHandlingThread.compare_exchange_strong(first, self)) {
    if (gSaver.ready)
      saveOffHandler(signo);
  } else if (first != self) {
    // Another thread's crash is being recorded; its thread ends the process
    // once the record is saved. This one ends it only if that never comes.
    waitUntil(monotonicMs() + CrashSaver::kSaveBoundMs, -1);
  }
  errno = saved;
  restoreDefaultSignals();
  endBySignal(signo);
}

void onTerminate() {
  pid_t first = 0;
  // A crash already being handled: the abort's signal waits for its record
  // (or, on the same thread, ends the process).
  if (!gHandlingThread.compare_exchange_strong(first, currentThreadId()))
    std::abort();
  UncaughtExceptionHandler handler;
  handler.handleException(UncaughtExceptionHandler::currentException());
}

}  // namespace

std::vector<std::string> UncaughtExceptionHandler::backtrace() {
  void* frames[kMaxFrames];
  return symbols(frames, ::backtrace(frames, kMaxFrames));
}

std::vector<std::string> UncaughtExceptionHandler::symbols(void* const* frames, int count) {
  std::vector<std::string> out;
  if (count <= 0) return out;
  char** symbols = ::backtrace_symbols(frames, count);
  if (!symbols) return out;
  for (int i = 0; i < count && i < kMaxSymbols; ++i) out.emplace_back(symbols[i]);
  std::free(symbols);
  return out;
}

const std::vector<int>& UncaughtExceptionHandler::handledSignals() {
  static const std::vector<int> kSignals = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGPIPE};
  return kSignals;
}

UncaughtException UncaughtExceptionHandler::signalException(int signo) {
  void* frames[kMaxFrames];
  return signalException(signo, frames, ::backtrace(frames, kMaxFrames));
}

UncaughtException UncaughtExceptionHandler::signalException(int signo, void* const* frames,
                                                            int count) {
  UncaughtException e;
  e.name = kSignalExceptionName;
  e.reason = "Signal " + std::to_string(signo) + " was raised.";
  e.userInfo = ns::Value::dict({{kSignalKey, ns::Value(static_cast<int64_t>(signo))}});
  e.callStackSymbols = symbols(frames, count);
  return e;
}

UncaughtException UncaughtExceptionHandler::currentException() {
  UncaughtException e;
  e.name = "Unknown";
  e.callStackSymbols = backtrace();
  e.original = std::current_exception();
  if (!e.original) {
    e.reason = "std::terminate called without an active exception";
    return e;
  }
  if (auto* type = abi::__cxa_current_exception_type()) e.name = demangle(type->name());
  try {
    std::rethrow_exception(e.original);
  } catch (const std::exception& ex) {
    e.reason = ex.what();
  } catch (...) {
    e.reason = "";
  }
  return e;
}

void UncaughtExceptionHandler::handleException(const UncaughtException& exception) {
  dismissed_ = true;
  TVorClick::saveCrashLog({exception.name, exception.reason, exception.callStackSymbols});

  std::set_terminate(nullptr);
  restoreDefaultSignals();
  gInstalled = false;

  if (exception.name == kSignalExceptionName)
    endBySignal(static_cast<int>(exception.userInfo[kSignalKey].longLongValue()));
  if (exception.original) std::rethrow_exception(exception.original);
  std::abort();
}

void UncaughtExceptionHandler::install() {
  if (gInstalled.exchange(true)) return;
  gHandlingThread = 0;
  startCrashSaver();
  std::set_terminate(onTerminate);
  for (int signo : handledSignals()) {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ::sigaction(signo, &sa, nullptr);
  }
}
