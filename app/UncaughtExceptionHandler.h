#pragma once
// Turns an uncaught exception or a fatal signal into a crash record for the
// next log upload (TVorClick::saveCrashLog), then lets the process end with
// the same cause: default handling is restored and the exception rethrown or
// the signal raised again.
//
// install() hooks std::terminate and the signals SIGABRT, SIGILL, SIGSEGV,
// SIGFPE, SIGBUS and SIGPIPE. A signal's record is saved by a thread install()
// starts (which blocks those signals), since little is safe inside a signal
// handler; the handler waits for it (at most 10 s) before the signal ends the
// process. One crash is recorded: a thread that crashes while another's
// record is being saved waits (at most 10 s) for that thread to end the
// process. Nothing in the app installs it: the runner ignores SIGPIPE for its
// sockets, which this handler would count as a crash.

#include <exception>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

// What a crash is described by; a signal is named kSignalExceptionName and
// carries its number under kSignalKey in `userInfo`.
struct UncaughtException {
  std::string name;
  std::string reason;
  ns::Value userInfo;
  std::vector<std::string> callStackSymbols;
  // The exception being handled, rethrown at the end when set.
  std::exception_ptr original;
};

class UncaughtExceptionHandler {
 public:
  static constexpr const char* kSignalExceptionName =
      "UncaughtExceptionHandlerSignalExceptionNameA";
  static constexpr const char* kSignalKey = "UncaughtExceptionHandlerSignalKeyA";
  static constexpr int kMaxFrames = 128;
  static constexpr int kMaxSymbols = 100;

  // The current call stack as symbol texts (at most kMaxSymbols).
  static std::vector<std::string> backtrace();

  // Saves the crash record, restores default handling and ends the process.
  [[noreturn]] void handleException(const UncaughtException& exception);

  bool dismissed() const { return dismissed_; }

  // Hooks std::terminate and the fatal signals (idempotent).
  static void install();
  // The signals handled, in the order they are hooked.
  static const std::vector<int>& handledSignals();
  // The description of a signal crash: name, "Signal N was raised." and the
  // number, with the current call stack or the one given.
  static UncaughtException signalException(int signo);
  static UncaughtException signalException(int signo, void* const* frames, int count);
  // Symbol texts of a call stack taken with ::backtrace (at most kMaxSymbols).
  static std::vector<std::string> symbols(void* const* frames, int count);
  // The description of the exception being thrown now (inside a terminate
  // handler); "Unknown" when there is none.
  static UncaughtException currentException();

 private:
  bool dismissed_ = false;
};
