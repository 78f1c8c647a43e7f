#pragma once
// Common base of the guarded containers: one recursive mutex per container.

#include <mutex>
#include <utility>

namespace quillon {

class QXSTLBase {
 public:
  QXSTLBase() = default;
  // Copies never share a mutex.
  QXSTLBase(const QXSTLBase&) {}
  QXSTLBase& operator=(const QXSTLBase&) { return *this; }

  // Runs `fn` while holding the container's mutex; returns what `fn` returns.
  template <class F>
  decltype(auto) withLock(F&& fn) const {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return std::forward<F>(fn)();
  }

  // Callers may hold it across several operations; it is recursive.
  std::recursive_mutex& mutex() const { return mutex_; }

 protected:
  mutable std::recursive_mutex mutex_;
};

}  // namespace quillon
