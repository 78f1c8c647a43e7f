#pragma once
// One-shot timer: calls its callback once on its own worker thread, with
// TIMEOUT when the delay ran out or CANCELLED when cancelled, restarted or
// destroyed first. Delays run on dispatch::Clock, so tests use virtual time.

#include <cstdint>
#include <functional>
#include <memory>

namespace quillon {

class QXTimer {
 public:
  enum Result : int32_t { TIMEOUT = 0, CANCELLED = 1 };
  using Callback = std::function<void(Result)>;

  // Starts one run when the delay (ms) is greater than 0.
  QXTimer(int32_t delayMs, Callback callback);
  // Cancels a pending or waiting run and waits until its callback (with
  // CANCELLED) has returned. Must not be called from the timer's callback.
  virtual ~QXTimer();
  QXTimer(const QXTimer&) = delete;
  QXTimer& operator=(const QXTimer&) = delete;

  // Cancels a pending run first; then, when the delay is greater than 0,
  // posts a new run with this callback. A delay of 0 or less only cancels.
  void start(int32_t delayMs, Callback callback);
  // Ends a pending or waiting run early (it reports CANCELLED).
  void cancel();
  bool isArmed() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quillon
