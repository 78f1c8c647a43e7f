#pragma once
// The live message objects of one database, by id, held weakly: while any
// holder keeps a stored or loaded message alive, every load of its id yields
// that same object. Expired entries are dropped when met and in sweeps that
// run as the map grows.

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quillon {

class QXCallback;
class QXMessage;

class QXMessageCache {
 public:
  // Keeps a live entry for the id; an expired one is replaced.
  void add(const std::string& id, const std::shared_ptr<QXMessage>& message);
  // Removes the entry of the id when it holds exactly this object.
  void removeIfSame(const std::string& id, const std::shared_ptr<QXMessage>& message);
  // Makes room for `more` entries beyond the current ones, so a large batch
  // does not grow the table step by step.
  void reserveMore(size_t more);
  // The live object, or none (an expired entry is removed).
  std::shared_ptr<QXMessage> find(const std::string& id);
  // The live object of the id; else the one `make` returns, kept under the
  // id (nothing is kept when it returns none). One lookup for both; `make`
  // runs under the cache's lock and must not use the cache.
  template <class Make>
  std::shared_ptr<QXMessage> findOrMake(const std::string& id, Make&& make) {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    auto [it, fresh] = map_.try_emplace(id);
    if (!fresh) {
      if (auto live = it->second.lock())
        return live;
    }
    std::shared_ptr<QXMessage> made = make();
    if (!made) {
      map_.erase(it);
    } else {
      it->second = made;
      if (fresh && map_.size() >= sweepAt_)
        sweepLocked();
    }
    return made;
  }
  // Removes the entry and returns its live object, if any.
  std::shared_ptr<QXMessage> take(const std::string& id);
  // Moves a live entry to the new id.
  void rename(const std::string& oldId, const std::string& newId);
  // Drops the entries of one conversation, handing each live object `sink`
  // as its callback.
  void removeConversation(const std::string& conversationId,
                          const std::shared_ptr<QXCallback>& sink);
  // Sets the read flag of every live object of one conversation.
  void markConversationRead(const std::string& conversationId, bool read);
  void clear();
  size_t size() const;

 private:
  using Map = std::unordered_map<std::string, std::weak_ptr<QXMessage>>;

  void addLocked(const std::string& id, const std::shared_ptr<QXMessage>& message);
  std::shared_ptr<QXMessage> takeLocked(const std::string& id);
  void sweepLocked();

  mutable std::recursive_mutex mutex_;
  Map map_;
  size_t sweepAt_ = kMinSweep;
  static constexpr size_t kMinSweep = 1024;
};

}  // namespace quillon
