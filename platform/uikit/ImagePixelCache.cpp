/*
 * Keeps bitmaps by key in a map, beside a list of the same keys ordered by last use and a running
 * byte total. The three must change together under the mutex. Storing a bitmap or changing the
 * limit ends in a trim from the list's back.
 */
#include "platform/uikit/ImagePixelCache.h"

namespace ui::detail {

std::optional<Image::Bitmap> PixelCache::find(const std::string& key) {
  std::lock_guard lk(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end())
    return std::nullopt;
  // Splicing relinks the node, so the iterator stored in the entry stays valid.
  lru_.splice(lru_.begin(), lru_, it->second.place);
  return it->second.bitmap;
}

void PixelCache::put(const std::string& key, const Image::Bitmap& bitmap) {
  const uint64_t n = bitmap.rgba ? bitmap.rgba->size() : 0;
  std::lock_guard lk(mu_);
  // A key already present keeps its first bitmap and its place in the order.
  if (n > limit_ || entries_.count(key))
    return;
  lru_.push_front(key);
  entries_.emplace(key, Entry{bitmap, lru_.begin(), n});
  bytes_ += n;
  trim();
}

void PixelCache::setLimit(uint64_t limit) {
  std::lock_guard lk(mu_);
  limit_ = limit;
  trim();
}

uint64_t PixelCache::limit() {
  std::lock_guard lk(mu_);
  return limit_;
}

uint64_t PixelCache::bytes() {
  std::lock_guard lk(mu_);
  return bytes_;
}

void PixelCache::clear() {
  std::lock_guard lk(mu_);
  entries_.clear();
  lru_.clear();
  bytes_ = 0;
}

// The caller holds mu_, which is not recursive, so locking here would deadlock.
void PixelCache::trim() {
  while (bytes_ > limit_ && !lru_.empty()) {
    auto it = entries_.find(lru_.back());
    bytes_ -= it->second.bytes;
    entries_.erase(it);
    lru_.pop_back();
  }
}

PixelCache& pixelCache() {
  static auto* c = new PixelCache;
  return *c;
}

}  // namespace ui::detail
