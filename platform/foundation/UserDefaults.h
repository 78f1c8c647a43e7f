#pragma once
// User defaults (NSUserDefaults): a key -> value store with typed readers, a
// registration domain (registerDefaults: answers reads of keys the app never
// set; never saved) and a file that keeps the app's own values across
// launches.
//
// Storage: <AppHome::preferences()>/standard.defaults for the standard
// store, written by synchronize() and when the store goes away (process exit
// or resetStandardForTesting). The file is the KeyedArchiver byte form of the
// dictionary of values under the archive key "defaults", so numbers keep
// their C type, and data, dates and NSNull survive as they are. It is written
// atomically (temporary file, fsync, rename) with mode 0600 in a 0700
// folder. A file that cannot be read is moved aside to "<file>.corrupt" and
// the store starts empty, so its bytes are never overwritten.
// Thread-safe.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

namespace ns {

class UserDefaults {
 public:
  static constexpr const char* kFileName = "standard.defaults";
  static constexpr const char* kArchiveKey = "defaults";

  static std::shared_ptr<UserDefaults> standard();
  // Simulates a relaunch: the shared instance is dropped (its pending
  // changes written first unless `flush` is false, as in a crash) and the next
  // standard() loads the file under the current app home again.
  static void resetStandardForTesting(bool flush = true);

  // A store kept in its own file.
  explicit UserDefaults(std::string path);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The app's value, else the registered one, else nil.
  Value objectForKey(std::string_view key) const;
  // A string, or a number's text; nullopt otherwise.
  std::optional<std::string> stringForKey(std::string_view key) const;
  // Numbers and numeric text convert (NSNumber / NSString readings); else 0.
  int64_t integerForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  float floatForKey(std::string_view key) const;
  std::optional<Data> dataForKey(std::string_view key) const;
  // The value when it is an array / a dictionary; nil otherwise.
  Value arrayForKey(std::string_view key) const;
  Value dictionaryForKey(std::string_view key) const;

  // Setting nil removes the key. Answers false (storing nothing) for a value
  // holding an object that cannot be archived.
  bool setObject(const Value& value, std::string_view key);
  void setString(const std::string& value, std::string_view key);
  void setInteger(int64_t value, std::string_view key);
  void setBool(bool value, std::string_view key);
  void setDouble(double value, std::string_view key);
  void setFloat(float value, std::string_view key);
  void setData(const Data& value, std::string_view key);
  void removeObjectForKey(std::string_view key);

  // Adds the entries of `dictionary` to the registration domain.
  void registerDefaults(const Value& dictionary);
  // Registered values with the app's values over them.
  Value dictionaryRepresentation() const;

  // Writes pending changes; false when the file could not be written.
  bool synchronize();
  const std::string& path() const { return path_; }

 private:
  void load();

  const std::string path_;
  mutable std::mutex mu_;
  std::mutex writeMu_;  // orders whole file writes
  Value values_ = Value::dict();
  Value registered_ = Value::dict();
  uint64_t generation_ = 0;  // bumped by every change
  uint64_t savedGeneration_ = 0;
};

}  // namespace ns
