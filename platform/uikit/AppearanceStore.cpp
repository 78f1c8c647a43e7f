#include "platform/uikit/AppearanceStore.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace ui {

namespace {

struct Entry {
  std::string property;
  std::any value;
  AppearanceStore::Applier apply;
};

struct ClassRecord {
  std::string superclass;
  std::function<void()> initialize;
  bool initialized = false;
  std::vector<Entry> entries;  // in the order first set
};

// The lock is recursive: a class's initializer sets values while the
// store holds it for the lazy initialisation.
std::recursive_mutex gMutex;
std::map<std::string, ClassRecord> gClasses;
std::atomic<uint64_t> gGeneration{1};

// The chain from `cls` up to its root (declared classes only).
std::vector<ClassRecord*> chainOf(const std::string& cls) {
  std::vector<ClassRecord*> chain;
  std::string name = cls;
  // A bounded walk: a cycle in the declarations ends it.
  while (!name.empty() && chain.size() < 64) {
    auto it = gClasses.find(name);
    if (it == gClasses.end())
      break;
    chain.push_back(&it->second);
    name = it->second.superclass;
  }
  return chain;
}

// Runs the pending initializers of the chain, the root's first.
void ensureInitialized(const std::string& cls) {
  auto chain = chainOf(cls);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    ClassRecord* rec = *it;
    if (rec->initialized)
      continue;
    rec->initialized = true;
    if (rec->initialize)
      rec->initialize();
  }
}

}  // namespace

void AppearanceStore::declareClass(const std::string& cls,
                                   const std::string& superclass,
                                   std::function<void()> initialize) {
  std::lock_guard<std::recursive_mutex> l(gMutex);
  if (gClasses.count(cls))
    return;
  ClassRecord rec;
  rec.superclass = superclass;
  rec.initialize = std::move(initialize);
  gClasses.emplace(cls, std::move(rec));
}

bool AppearanceStore::isDeclared(const std::string& cls) {
  std::lock_guard<std::recursive_mutex> l(gMutex);
  return gClasses.count(cls) > 0;
}

void AppearanceStore::set(const std::string& cls,
                          const std::string& property,
                          std::any value,
                          Applier apply) {
  std::lock_guard<std::recursive_mutex> l(gMutex);
  // Defaults go in first, so a value set before the class's first use is
  // not overwritten by them afterwards.
  ensureInitialized(cls);
  ClassRecord& rec = gClasses[cls];
  rec.initialized = true;
  auto it = std::find_if(rec.entries.begin(), rec.entries.end(),
                         [&](const Entry& e) { return e.property == property; });
  if (it != rec.entries.end()) {
    it->value = std::move(value);
    it->apply = std::move(apply);
  } else {
    rec.entries.push_back({property, std::move(value), std::move(apply)});
  }
  ++gGeneration;
}

std::optional<std::any> AppearanceStore::value(const std::string& cls,
                                               const std::string& property) {
  std::lock_guard<std::recursive_mutex> l(gMutex);
  ensureInitialized(cls);
  for (ClassRecord* rec : chainOf(cls)) {
    for (const Entry& e : rec->entries) {
      if (e.property == property)
        return e.value;
    }
  }
  return std::nullopt;
}

namespace {
// The entries in force for `cls`, in apply order. Called under the lock.
std::vector<Entry> entriesInForce(const std::string& cls) {
  ensureInitialized(cls);
  auto chain = chainOf(cls);
  std::vector<Entry> out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const Entry& e : (*it)->entries) {
      auto same = std::find_if(out.begin(), out.end(),
                               [&](const Entry& o) { return o.property == e.property; });
      if (same != out.end())
        *same = e;  // the nearer class's value, at the first place
      else
        out.push_back(e);
    }
  }
  return out;
}
}  // namespace

void AppearanceStore::apply(const std::string& cls, View& view) {
  std::vector<Entry> entries;
  {
    std::lock_guard<std::recursive_mutex> l(gMutex);
    entries = entriesInForce(cls);
  }
  for (const Entry& e : entries) {
    if (e.apply)
      e.apply(view, e.value);
  }
}

std::vector<std::string> AppearanceStore::appliedProperties(const std::string& cls) {
  std::lock_guard<std::recursive_mutex> l(gMutex);
  std::vector<std::string> names;
  for (const Entry& e : entriesInForce(cls))
    names.push_back(e.property);
  return names;
}

uint64_t AppearanceStore::generation() {
  return gGeneration.load();
}

void AppearanceStore::reset() {
  std::lock_guard<std::recursive_mutex> l(gMutex);
  for (auto& [name, rec] : gClasses) {
    rec.entries.clear();
    rec.initialized = false;
  }
  ++gGeneration;
}

}  // namespace ui
