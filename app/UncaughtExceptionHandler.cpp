#include "app/UncaughtExceptionHandler.h"

#include <cxxabi.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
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

// Only one crash is handled: a second fault while saving ends the process
// with default handling.
std::atomic<bool> gHandling{false};

// A fatal signal's record is saved off its handler. The handler may only
// make calls that are safe there (the fault may have struck inside the
// allocator, holding its lock), so it takes the raw stack, hands the signal
// to a thread that install() keeps waiting for it, and waits at most
// kSaveBoundMs for that thread to have saved the record; then the signal
// ends the process. The pipes order the hand-over.
struct CrashSaver {
  static constexpr int kSaveBoundMs = 10000;
  int request[2] = {-1, -1};
  int done[2] = {-1, -1};
  int signo = 0;
  int count = 0;
  void* frames[UncaughtExceptionHandler::kMaxFrames];
  std::atomic<bool> ready{false};
};
CrashSaver gSaver;

void saveSignalledCrashes() {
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
  std::thread(saveSignalledCrashes).detach();
  gSaver.ready = true;
}

void onSignal(int signo) {
  if (gHandling.exchange(true)) {
    raiseUnblocked(signo);
    return;
  }
  if (gSaver.ready) {
    const int saved = errno;
    gSaver.count = ::backtrace(gSaver.frames, UncaughtExceptionHandler::kMaxFrames);
    gSaver.signo = signo;
    char b = 1;
    if (::write(gSaver.request[1], &b, 1) == 1) {
      pollfd answer{gSaver.done[0], POLLIN, 0};
      if (::poll(&answer, 1, CrashSaver::kSaveBoundMs) == 1)
        (void)!::read(gSaver.done[0], &b, 1);
    }
    errno = saved;
  }
  restoreDefaultSignals();
  endBySignal(signo);
}

void onTerminate() {
  if (gHandling.exchange(true)) std::abort();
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
  gHandling = false;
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
