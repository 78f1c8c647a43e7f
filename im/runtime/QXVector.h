/*
 * Calls that add, read, erase or clear take the inherited mutex for themselves and hand elements
 * out as copies. Several calls that must act as one need the mutex held around them, which works
 * because the same thread can lock it again.
 */
#pragma once
// Vector guarded by its own recursive mutex.

#include <optional>
#include <vector>

#include "im/runtime/QXSTLBase.h"

namespace quillon {

template <class T>
class QXVector : public QXSTLBase {
 public:
  using Container = std::vector<T>;

  QXVector() = default;
  QXVector(const Container& c) : vec_(c) {}  // NOLINT
  QXVector(std::initializer_list<T> l) : vec_(l) {}
  QXVector(const QXVector& o) : QXSTLBase() {
    // The copy is made in the body because a member initializer would read o.vec_ before this lock
    // is taken.
    std::lock_guard<std::recursive_mutex> lk(o.mutex_);
    vec_ = o.vec_;
  }
  QXVector& operator=(const QXVector& o) {
    if (this != &o) {
      // snapshot() releases o's lock before this object's is taken, so a = b and b = a on two
      // threads cannot deadlock here.
      Container copy = o.snapshot();
      std::lock_guard<std::recursive_mutex> lk(mutex_);
      vec_ = std::move(copy);
    }
    return *this;
  }
  virtual ~QXVector() = default;

  void push_back(const T& v) {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    vec_.push_back(v);
  }
  std::optional<T> at(size_t i) const {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    if (i >= vec_.size()) return std::nullopt;
    return vec_[i];
  }
  // Removes every element equal to `v`; returns how many went.
  size_t erase(const T& v) {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    size_t before = vec_.size();
    std::erase(vec_, v);
    return before - vec_.size();
  }
  size_t size() const {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return vec_.size();
  }
  bool empty() const { return size() == 0; }
  void clear() {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    vec_.clear();
  }
  Container snapshot() const {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return vec_;
  }
  // The held container: use only under withLock() or with the mutex held.
  Container& data() { return vec_; }
  const Container& data() const { return vec_; }

 private:
  Container vec_;
};

}  // namespace quillon
