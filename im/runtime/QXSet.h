#pragma once
// Ordered set guarded by its own recursive mutex (listener sets are ordered
// by address).

#include <set>

#include "im/runtime/QXSTLBase.h"

namespace quillon {

template <class T>
class QXSet : public QXSTLBase {
 public:
  using Container = std::set<T>;

  QXSet() = default;
  QXSet(const Container& c) : set_(c) {}  // NOLINT
  QXSet(const QXSet& o) : QXSTLBase() {
    std::lock_guard<std::recursive_mutex> lk(o.mutex_);
    set_ = o.set_;
  }
  QXSet& operator=(const QXSet& o) {
    if (this != &o) {
      Container copy = o.snapshot();
      std::lock_guard<std::recursive_mutex> lk(mutex_);
      set_ = std::move(copy);
    }
    return *this;
  }
  virtual ~QXSet() = default;

  bool insert(const T& v) {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return set_.insert(v).second;
  }
  size_t erase(const T& v) {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return set_.erase(v);
  }
  bool contains(const T& v) const {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return set_.count(v) != 0;
  }
  size_t size() const {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return set_.size();
  }
  bool empty() const { return size() == 0; }
  void clear() {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    set_.clear();
  }
  Container snapshot() const {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return set_;
  }
  // The held container: use only under withLock() or with the mutex held.
  Container& data() { return set_; }
  const Container& data() const { return set_; }

 private:
  Container set_;
};

}  // namespace quillon
