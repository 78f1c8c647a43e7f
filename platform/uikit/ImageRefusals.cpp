/*
 * A mutex-guarded set answers lookups, while a list of the same identities keeps insertion order
 * for eviction.
 */
#include "platform/uikit/ImageRefusals.h"

namespace ui::detail {

bool RefusedFiles::contains(const FileIdentity& id) {
  std::lock_guard lk(mu_);
  return files_.count(id) != 0;
}

void RefusedFiles::add(const FileIdentity& id) {
  std::lock_guard lk(mu_);
  // A repeat returns here, keeping its old place in the queue and order_ free of duplicates.
  if (!files_.insert(id).second)
    return;
  order_.push_back(id);
  if (order_.size() > kMax) {
    files_.erase(order_.front());
    order_.pop_front();
  }
}

void RefusedFiles::clear() {
  std::lock_guard lk(mu_);
  files_.clear();
  order_.clear();
}

RefusedFiles& refusedFiles() {
  static auto* r = new RefusedFiles;
  return *r;
}

}  // namespace ui::detail
