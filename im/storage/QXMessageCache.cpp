/*
 * Keeps a map from message id to weak reference, so an entry can outlast its object until
 * something notices. Lookups and conversation walks lock each reference they meet and erase the
 * expired ones; insertion sweeps out the rest once the map reaches a threshold. Public methods
 * take the mutex, then work on the map directly or through the Locked helpers, which count on the
 * caller holding it.
 */
#include "im/storage/QXMessageCache.h"

#include <algorithm>

#include "im/storage/QXMessage.h"

namespace quillon {

using Lock = std::lock_guard<std::recursive_mutex>;

void QXMessageCache::add(const std::string& id, const std::shared_ptr<QXMessage>& message) {
  if (!message)
    return;
  Lock lk(mutex_);
  addLocked(id, message);
}

void QXMessageCache::removeIfSame(const std::string& id,
                                  const std::shared_ptr<QXMessage>& message) {
  Lock lk(mutex_);
  auto it = map_.find(id);
  // Neither ordering before the other means both share one control block. This needs no locking of
  // the weak reference, and an entry that has since gone to another object stays.
  if (it != map_.end() && !it->second.owner_before(message) && !message.owner_before(it->second))
    map_.erase(it);
}

void QXMessageCache::reserveMore(size_t more) {
  Lock lk(mutex_);
  map_.reserve(map_.size() + more);
}

void QXMessageCache::addLocked(const std::string& id, const std::shared_ptr<QXMessage>& message) {
  auto [it, inserted] = map_.try_emplace(id, message);
  if (!inserted && it->second.expired())
    it->second = message;
  if (map_.size() >= sweepAt_)
    sweepLocked();
}

std::shared_ptr<QXMessage> QXMessageCache::find(const std::string& id) {
  Lock lk(mutex_);
  auto it = map_.find(id);
  if (it == map_.end())
    return nullptr;
  auto live = it->second.lock();
  if (!live)
    map_.erase(it);
  return live;
}

std::shared_ptr<QXMessage> QXMessageCache::take(const std::string& id) {
  Lock lk(mutex_);
  return takeLocked(id);
}

std::shared_ptr<QXMessage> QXMessageCache::takeLocked(const std::string& id) {
  auto it = map_.find(id);
  if (it == map_.end())
    return nullptr;
  auto live = it->second.lock();
  map_.erase(it);
  return live;
}

void QXMessageCache::rename(const std::string& oldId, const std::string& newId) {
  std::shared_ptr<QXMessage> live;
  {
    Lock lk(mutex_);
    // When the new id already has a live entry, that entry stays and the moved object ends up
    // under neither id.
    live = takeLocked(oldId);
    if (live)
      addLocked(newId, live);
  }
  // `live` may be the last holder; its object goes outside the lock.
}

void QXMessageCache::removeConversation(const std::string& conversationId,
                                        const std::shared_ptr<QXCallback>& sink) {
  // Objects whose last holder is a local here are released after the lock.
  std::vector<std::shared_ptr<QXMessage>> released;
  Lock lk(mutex_);
  for (auto it = map_.begin(); it != map_.end();) {
    auto live = it->second.lock();
    if (!live) {
      it = map_.erase(it);
    } else if (live->isInConversation(conversationId)) {
      live->setCallback(sink);
      it = map_.erase(it);
      released.push_back(std::move(live));
    } else {
      ++it;
    }
  }
}

void QXMessageCache::markConversationRead(const std::string& conversationId, bool read) {
  Lock lk(mutex_);
  for (auto it = map_.begin(); it != map_.end();) {
    auto live = it->second.lock();
    if (!live) {
      it = map_.erase(it);
      continue;
    }
    if (live->isInConversation(conversationId))
      live->setIsRead(read);
    ++it;
  }
}

void QXMessageCache::clear() {
  Lock lk(mutex_);
  map_.clear();
  // A threshold raised by a large map would otherwise delay the first sweep of the refilled one.
  sweepAt_ = kMinSweep;
}

size_t QXMessageCache::size() const {
  Lock lk(mutex_);
  return map_.size();
}

// With 700 live entries left, the next sweep comes at 1400; with 300 it comes at 1024, the floor
// that spares small maps.
void QXMessageCache::sweepLocked() {
  std::erase_if(map_, [](const auto& entry) { return entry.second.expired(); });
  // Sweep again once the live set has doubled, so sweeps stay amortised.
  sweepAt_ = std::max(kMinSweep, map_.size() * 2);
}

}  // namespace quillon
