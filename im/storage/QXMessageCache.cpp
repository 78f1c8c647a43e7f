#include "im/storage/QXMessageCache.h"

#include "im/storage/QXMessage.h"

namespace quillon {

using Lock = std::lock_guard<std::recursive_mutex>;

void QXMessageCache::add(const std::string& id, const std::shared_ptr<QXMessage>& message) {
  if (!message)
    return;
  Lock lk(map_.mutex());
  auto& data = map_.data();
  auto [it, inserted] = data.emplace(id, message);
  if (!inserted && it->second.expired())
    it->second = message;
  if (data.size() >= sweepAt_)
    sweepLocked();
}

std::shared_ptr<QXMessage> QXMessageCache::find(const std::string& id) {
  Lock lk(map_.mutex());
  auto& data = map_.data();
  auto it = data.find(id);
  if (it == data.end())
    return nullptr;
  auto live = it->second.lock();
  if (!live)
    data.erase(it);
  return live;
}

std::shared_ptr<QXMessage> QXMessageCache::take(const std::string& id) {
  Lock lk(map_.mutex());
  auto& data = map_.data();
  auto it = data.find(id);
  if (it == data.end())
    return nullptr;
  auto live = it->second.lock();
  data.erase(it);
  return live;
}

void QXMessageCache::rename(const std::string& oldId, const std::string& newId) {
  Lock lk(map_.mutex());
  auto live = take(oldId);
  if (live)
    add(newId, live);
}

void QXMessageCache::removeConversation(const std::string& conversationId,
                                        const std::shared_ptr<QXCallback>& sink) {
  Lock lk(map_.mutex());
  auto& data = map_.data();
  for (auto it = data.begin(); it != data.end();) {
    auto live = it->second.lock();
    if (!live) {
      it = data.erase(it);
    } else if (live->conversationId() == conversationId) {
      live->setCallback(sink);
      it = data.erase(it);
    } else {
      ++it;
    }
  }
}

void QXMessageCache::markConversationRead(const std::string& conversationId, bool read) {
  Lock lk(map_.mutex());
  auto& data = map_.data();
  for (auto it = data.begin(); it != data.end();) {
    auto live = it->second.lock();
    if (!live) {
      it = data.erase(it);
      continue;
    }
    if (live->conversationId() == conversationId)
      live->setIsRead(read);
    ++it;
  }
}

void QXMessageCache::clear() {
  Lock lk(map_.mutex());
  map_.data().clear();
  sweepAt_ = kMinSweep;
}

void QXMessageCache::sweepLocked() {
  auto& data = map_.data();
  std::erase_if(data, [](const auto& entry) { return entry.second.expired(); });
  // Sweep again once the live set has doubled, so sweeps stay amortised.
  sweepAt_ = std::max(kMinSweep, data.size() * 2);
}

}  // namespace quillon
