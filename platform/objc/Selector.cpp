/*
 * Keeps one heap-allocated Selector per distinct name in a process-wide table, so registering
 * equal names from several threads yields the same pointer.
 */
#include "platform/objc/Selector.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace objc {

class SelectorTable {
 public:
  static SelectorTable& shared() {
    static SelectorTable* table = new SelectorTable;  // lives for the process
    return *table;
  }

  SEL intern(std::string_view name) {
    std::lock_guard lock(mutex_);
    auto it = table_.find(name);
    if (it != table_.end())
      return it->second.get();
    std::unique_ptr<Selector> sel(new Selector(std::string(name)));
    SEL result = sel.get();
    // The key views the Selector's own string, not the caller's text, which may die first; the
    // Selector stays put on the heap when the map rehashes.
    table_.emplace(std::string_view(result->name()), std::move(sel));
    return result;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string_view, std::unique_ptr<Selector>> table_;
};

SEL sel_registerName(std::string_view name) {
  if (name.empty())
    return nullptr;
  return SelectorTable::shared().intern(name);
}

const std::string& sel_getName(SEL sel) {
  static const std::string empty;
  return sel ? sel->name() : empty;
}

}  // namespace objc
