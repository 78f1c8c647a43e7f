#include "app/UncaughtExceptionHandler.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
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

// Only one crash is handled: a second fault while saving ends the process
// with default handling.
std::atomic<bool> gHandling{false};

void onSignal(int signo) {
  if (gHandling.exchange(true)) {
    raiseUnblocked(signo);
    return;
  }
  UncaughtExceptionHandler handler;
  handler.handleException(UncaughtExceptionHandler::signalException(signo));
}

void onTerminate() {
  if (gHandling.exchange(true)) std::abort();
  UncaughtExceptionHandler handler;
  handler.handleException(UncaughtExceptionHandler::currentException());
}

}  // namespace

std::vector<std::string> UncaughtExceptionHandler::backtrace() {
  void* frames[kMaxFrames];
  int count = ::backtrace(frames, kMaxFrames);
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
  UncaughtException e;
  e.name = kSignalExceptionName;
  e.reason = "Signal " + std::to_string(signo) + " was raised.";
  e.userInfo = ns::Value::dict({{kSignalKey, ns::Value(static_cast<int64_t>(signo))}});
  e.callStackSymbols = backtrace();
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
  for (int signo : handledSignals()) ::signal(signo, SIG_DFL);
  gInstalled = false;

  if (exception.name == kSignalExceptionName) {
    int signo = static_cast<int>(exception.userInfo[kSignalKey].longLongValue());
    if (signo > 0 && signo < NSIG) raiseUnblocked(signo);
    // A signal that does not end the process: end it the default way.
    ::signal(SIGABRT, SIG_DFL);
    std::abort();
  }
  if (exception.original) std::rethrow_exception(exception.original);
  std::abort();
}

void UncaughtExceptionHandler::install() {
  if (gInstalled.exchange(true)) return;
  gHandling = false;
  std::set_terminate(onTerminate);
  for (int signo : handledSignals()) {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ::sigaction(signo, &sa, nullptr);
  }
}
