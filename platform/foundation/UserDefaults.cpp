/*
 * Keeps the app's values and the registered fallbacks in two dictionaries and saves only the first
 * to a file. The setters go through setObject, which raises a generation counter, and synchronize
 * writes when that counter differs from the last one saved. mu_ guards the dictionaries and
 * counters; writeMu_ is taken before it and held for a whole write. The shared store is tied to
 * the current app home and replaced when that changes.
 */
#include "platform/foundation/UserDefaults.h"

#include <system_error>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Coder.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/KeyedArchiver.h"

namespace ns {
namespace {

struct Shared {
  std::mutex mu;
  std::shared_ptr<UserDefaults> instance;
  uint64_t homeGeneration = 0;  // AppHome::rootGeneration() when loaded
};

Shared& shared() {
  static Shared& s = *new Shared();  // process-wide: never destroyed
  return s;
}

// Whether every object inside can be archived.
bool storable(const Value& v) {
  // Containers are searched to any depth; one object without Coding makes the whole value
  // unstorable.
  switch (v.kind()) {
    case ValueKind::Object:
      return dynamic_cast<const Coding*>(v.objectValue().get()) != nullptr;
    case ValueKind::Array:
      for (const auto& i : v.items()) {
        if (!storable(i))
          return false;
      }
      return true;
    case ValueKind::Dictionary:
      for (const auto& e : v.entries()) {
        if (!storable(e.second))
          return false;
      }
      return true;
    default:
      return true;
  }
}

std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard() {
  std::shared_ptr<UserDefaults> left;  // the store of a home the app has left
  std::shared_ptr<UserDefaults> current;
  {
    Shared& s = shared();
    std::lock_guard<std::mutex> lk(s.mu);
    const uint64_t generation = AppHome::rootGeneration();
    // The app home has changed. Moving the pointer out leaves instance null, so the block below
    // opens a store for the new home; the old one is flushed after the lock is released, since
    // that writes a file.
    if (s.instance && s.homeGeneration != generation)
      left = std::move(s.instance);
    if (!s.instance) {
      s.instance = std::make_shared<UserDefaults>(AppHome::preferences() + "/" + kFileName);
      s.homeGeneration = generation;
    }
    current = s.instance;
  }
  // Its pending changes belong to the old home's file.
  if (left)
    left->synchronize();
  return current;
}

void UserDefaults::resetStandardForTesting(bool flush) {
  std::shared_ptr<UserDefaults> old;
  {
    Shared& s = shared();
    std::lock_guard<std::mutex> lk(s.mu);
    old = std::move(s.instance);
  }
  if (!old)
    return;
  if (flush) {
    old->synchronize();
  } else {
    std::lock_guard<std::mutex> lk(old->mu_);
    // With the counters equal, the destructor's synchronize finds nothing to write.
    old->savedGeneration_ = old->generation_;  // pending changes are lost, as in a crash
  }
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
  // Needs no lock: nothing else can reach the object during construction.
  load();
}

UserDefaults::~UserDefaults() {
  synchronize();
}

void UserDefaults::load() {
  std::error_code ec;
  auto bytes = FileManager::read(path_, &ec);
  if (!bytes)
    return;  // no file yet (or unreadable): start empty
  auto stored = KeyedArchiver::unarchiveObject(*bytes, kArchiveKey);
  if (stored.ok() && stored->isDictionary()) {
    values_ = std::move(*stored);
    return;
  }
  // Keep the unreadable file for inspection rather than overwriting it later.
  FileManager::move(path_, path_ + ".corrupt", true);
}

Value UserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lk(mu_);
  const Value& v = values_[key];
  // A nil app value counts as unset and lets the registered one through. The typed readers build
  // on this, but a value of the wrong kind does not fall back: a stored number hides a registered
  // array, and arrayForKey gives nil.
  return v.isNil() ? registered_[key] : v;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  Value v = objectForKey(key);
  if (v.isString() || v.isNumber())
    return v.stringValue();
  return std::nullopt;
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
  return objectForKey(key).integerValue();
}

bool UserDefaults::boolForKey(std::string_view key) const {
  return objectForKey(key).boolValue();
}

double UserDefaults::doubleForKey(std::string_view key) const {
  return objectForKey(key).doubleValue();
}

float UserDefaults::floatForKey(std::string_view key) const {
  return objectForKey(key).floatValue();
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) const {
  Value v = objectForKey(key);
  if (v.isData())
    return v.dataValue();
  return std::nullopt;
}

Value UserDefaults::arrayForKey(std::string_view key) const {
  Value v = objectForKey(key);
  return v.isArray() ? v : Value();
}

Value UserDefaults::dictionaryForKey(std::string_view key) const {
  Value v = objectForKey(key);
  return v.isDictionary() ? v : Value();
}

bool UserDefaults::setObject(const Value& value, std::string_view key) {
  if (!storable(value))
    return false;
  std::lock_guard<std::mutex> lk(mu_);
  // Removing a key that is not there changes nothing, so it must not cause a file write.
  if (value.isNil() && !values_.contains(key))
    return true;
  values_.set(key, value);
  // Raised under the same lock as the change, so a snapshot and its generation belong together.
  ++generation_;
  return true;
}

void UserDefaults::setString(const std::string& value, std::string_view key) {
  setObject(Value(value), key);
}
void UserDefaults::setInteger(int64_t value, std::string_view key) {
  setObject(Value(value), key);
}
void UserDefaults::setBool(bool value, std::string_view key) {
  setObject(Value(value), key);
}
void UserDefaults::setDouble(double value, std::string_view key) {
  setObject(Value(value), key);
}
void UserDefaults::setFloat(float value, std::string_view key) {
  setObject(Value(value), key);
}
void UserDefaults::setData(const Data& value, std::string_view key) {
  setObject(Value::data(value), key);
}
void UserDefaults::removeObjectForKey(std::string_view key) {
  setObject(Value(), key);
}

void UserDefaults::registerDefaults(const Value& dictionary) {
  // generation_ is left alone because this domain is not saved.
  std::lock_guard<std::mutex> lk(mu_);
  registered_.merge(dictionary);
}

Value UserDefaults::dictionaryRepresentation() const {
  std::lock_guard<std::mutex> lk(mu_);
  Value all = registered_;
  all.merge(values_);
  return all;
}

bool UserDefaults::synchronize() {
  // Without this lock a slow writer could replace a newer file with its older snapshot.
  std::lock_guard<std::mutex> wl(writeMu_);
  Value snapshot;
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (generation_ == savedGeneration_)
      return true;
    // Taken so that mu_ is free during the archiving and file work, and readers do not wait for
    // the disk.
    snapshot = values_;
    generation = generation_;
  }
  auto bytes = KeyedArchiver::archivedData(snapshot, kArchiveKey);
  if (!bytes.ok())
    return false;
  const std::string dir = parentOf(path_);
  if (!FileManager::createDirectory(dir, true, 0700))
    return false;
  if (!FileManager::writeAtomically(path_, *bytes, 0600))
    return false;
  std::lock_guard<std::mutex> lk(mu_);
  // The generation of the snapshot, not the current one: if 5 was written while a setter raised
  // the counter to 6, the next call still sees a difference and writes again. The failure returns
  // above leave it unchanged, so a later call retries.
  savedGeneration_ = generation;
  return true;
}

}  // namespace ns
