/*
 * Decides before each wait whether to watch, from what earlier waits reported. The value next()
 * gives must come back through ended() or missed(), since it tells a watch from a plain sleep.
 */
#include "im/runtime/QXBriefWatch.h"

#include <sched.h>

#include <algorithm>

namespace quillon {

namespace {
constexpr int kMaxBackoff = 1024;
}  // namespace

bool QXBriefWatch::machineAllows() {
  static const bool allows = [] {
    // Read once per process: a later change of the CPU mask goes unnoticed.
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) >= 4;
  }();
  return allows;
}

std::chrono::microseconds QXBriefWatch::next() {
  if (!quick_.load(std::memory_order_relaxed) || !machineAllows())
    return {};
  // Counted down only by waits that could otherwise have watched.
  if (skip_.load(std::memory_order_relaxed) > 0) {
    skip_.fetch_sub(1, std::memory_order_relaxed);
    return {};
  }
  return kWindow;
}

void QXBriefWatch::ended(std::chrono::microseconds elapsed, std::chrono::microseconds watched) {
  const bool quick = elapsed <= kWindow;
  quick_.store(quick, std::memory_order_relaxed);
  // A wait that only slept updates quick_ and nothing else.
  if (watched.count() <= 0)
    return;
  if (elapsed <= watched) {
    backoff_.store(std::max(backoff_.load(std::memory_order_relaxed) / 2, 1),
                   std::memory_order_relaxed);
    return;
  }
  // From 1, misses in a row skip 1, 2, then 4 waits.
  const int backoff = backoff_.load(std::memory_order_relaxed);
  skip_.store(backoff, std::memory_order_relaxed);
  backoff_.store(std::min(backoff * 2, kMaxBackoff), std::memory_order_relaxed);
}

void QXBriefWatch::missed(std::chrono::microseconds watched) {
  // 121 microseconds: just past the window, hence a miss.
  ended(kWindow + std::chrono::microseconds(1), watched);
}

}  // namespace quillon
