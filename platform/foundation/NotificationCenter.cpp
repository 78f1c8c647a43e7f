/*
 * Delivers named notifications to registered handlers, with one mutex guarding the entry list and
 * the state of every entry. Posting copies the matching entries under the lock and then calls the
 * handlers without it, so a handler may itself post, add or remove. Each call is recorded in its
 * entry's running list. Removal marks the entry, drops it from the list and waits until no other
 * thread is recorded there.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <thread>

namespace ns {

struct NotificationCenter::Entry {
  Token token;
  std::string name;
  const void* owner;
  Handler handler;
  bool removed = false;
  // Threads inside this handler right now (one entry per nested call).
  std::vector<std::thread::id> running;

  bool matches(std::string_view n) const { return name.empty() || name == n; }
};

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter& center = *new NotificationCenter();  // process-wide: never destroyed
  return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name,
                                                          Handler handler,
                                                          const void* owner) {
  std::lock_guard<std::mutex> lk(mu_);
  auto e = std::make_shared<Entry>();
  e->token = next_++;
  e->name = std::move(name);
  e->owner = owner;
  e->handler = std::move(handler);
  entries_.push_back(e);
  return e->token;
}

template <class Pred>
void NotificationCenter::removeWhere(Pred pred) {
  const auto self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lk(mu_);
  std::vector<std::shared_ptr<Entry>> gone;
  auto keep = std::remove_if(entries_.begin(), entries_.end(), [&](const auto& e) {
    if (!pred(*e))
      return false;
    e->removed = true;
    // Keeps the entry alive after the erase below, so its running list can still be examined
    // during the wait.
    gone.push_back(e);
    return true;
  });
  entries_.erase(keep, entries_.end());
  // Wait for handlers still running on other threads.
  idle_.wait(lk, [&] {
    // Waiting releases mu_, which finishing handlers need to clear their record. When nothing was
    // removed, gone is empty and the wait ends at once.
    return std::all_of(gone.begin(), gone.end(), [&](const auto& e) {
      return std::all_of(e->running.begin(), e->running.end(),
                         [&](std::thread::id t) { return t == self; });
    });
  });
}

void NotificationCenter::removeObserver(Token token) {
  removeWhere([&](const Entry& e) { return e.token == token; });
}

void NotificationCenter::removeObserver(const void* owner) {
  if (!owner)
    return;
  removeWhere([&](const Entry& e) { return e.owner == owner; });
}

void NotificationCenter::removeObserver(const void* owner, std::string_view name) {
  if (!owner)
    return;
  removeWhere([&](const Entry& e) { return e.owner == owner && e.name == name; });
}

void NotificationCenter::post(std::string name, Value object, Value userInfo) {
  post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(const Notification& n) {
  const auto self = std::this_thread::get_id();
  std::vector<std::shared_ptr<Entry>> targets;
  {
    std::lock_guard<std::mutex> lk(mu_);
    for (const auto& e : entries_) {
      if (e->matches(n.name))
        targets.push_back(e);
    }
  }
  for (const auto& e : targets) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      // The copied list can be stale, so an entry removed since then is skipped. Checking and
      // recording under one lock means a remover either prevents the call or sees it recorded.
      if (e->removed)
        continue;
      e->running.push_back(self);
    }
    // Clears the record in a destructor so that it also happens when the handler throws; a remover
    // would otherwise wait forever.
    struct Done {
      NotificationCenter* c;
      Entry* e;
      std::thread::id self;
      ~Done() {
        std::lock_guard<std::mutex> lk(c->mu_);
        // Erases a single occurrence, so a nested call leaves the outer call on the same thread
        // recorded.
        auto it = std::find(e->running.begin(), e->running.end(), self);
        if (it != e->running.end())
          e->running.erase(it);
        if (e->removed)
          c->idle_.notify_all();
      }
    } done{this, e.get(), self};
    e->handler(n);
  }
}

size_t NotificationCenter::observerCount(std::string_view name) const {
  std::lock_guard<std::mutex> lk(mu_);
  return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(),
                                           [&](const auto& e) { return e->matches(name); }));
}

}  // namespace ns
