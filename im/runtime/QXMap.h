#pragma once
// Ordered map guarded by its own recursive mutex. Single operations lock for
// their duration; walking the entries needs withLock() or the held mutex.

#include <map>
#include <optional>

#include "im/runtime/QXSTLBase.h"

namespace quillon {

template <class K, class V>
class QXMap : public QXSTLBase {
 public:
  using Container = std::map<K, V>;

  QXMap() = default;
  QXMap(const Container& c) : map_(c) {}  // NOLINT: implicit like the held container
  QXMap(const QXMap& o) : QXSTLBase() {
    std::lock_guard<std::recursive_mutex> lk(o.mutex_);
    map_ = o.map_;
  }
  QXMap& operator=(const QXMap& o) {
    if (this != &o) {
      Container copy = o.snapshot();
      std::lock_guard<std::recursive_mutex> lk(mutex_);
      map_ = std::move(copy);
    }
    return *this;
  }
  virtual ~QXMap() = default;

  bool find(const K& k, V& out) const {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    auto it = map_.find(k);
    if (it == map_.end()) return false;
    out = it->second;
    return true;
  }
  std::optional<V> get(const K& k) const {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    auto it = map_.find(k);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  bool contains(const K& k) const {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return map_.count(k) != 0;
  }
  // Inserts or assigns.
  void set(const K& k, const V& v) {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    map_[k] = v;
  }
  // Inserts only when absent; true when inserted.
  bool insert(const K& k, const V& v) {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return map_.emplace(k, v).second;
  }
  size_t erase(const K& k) {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return map_.erase(k);
  }
  size_t size() const {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return map_.size();
  }
  bool empty() const { return size() == 0; }
  void clear() {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    map_.clear();
  }
  Container snapshot() const {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return map_;
  }
  // The held container: use only under withLock() or with the mutex held.
  Container& data() { return map_; }
  const Container& data() const { return map_; }

 private:
  Container map_;
};

}  // namespace quillon
