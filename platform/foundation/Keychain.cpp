/*
 * Keeps password items as one archived array and treats that file as the only state between calls.
 * Each lookup or change takes the process-wide mutex, loads the whole array, scans it for the
 * service and account, and passes any failure status straight back. Adding and deleting then
 * archive the whole array again, so the cost of a call grows with the number of items.
 */
#include "platform/foundation/Keychain.h"

#include <mutex>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/KeyedArchiver.h"

namespace ns {
namespace {

constexpr const char* kItemsKey = "items";
constexpr const char* kDataKey = "v_Data";

// Held across the whole load, change and save, so two threads adding at once cannot overwrite each
// other's item. It is not recursive: load and save take no lock and rely on the caller holding it.
std::mutex gMu;
int32_t gAddFailure = 0;

// "/a/b" gives "/a". For "/b" the slash is at 0 and the prefix would be empty, hence the explicit
// "/".
std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// The stored items, or a status when the file exists but cannot be read.
int32_t load(Value& items) {
  items = Value::array();
  std::error_code ec;
  auto bytes = FileManager::read(AppHome::keychainPath(), &ec);
  // A missing file counts as an empty list, so the first add works. Other read errors must stay
  // failures, or an add would replace existing items with a list of one.
  if (!bytes)
    return ec == std::errc::no_such_file_or_directory ? Keychain::kSuccess : Keychain::kIO;
  auto root = KeyedArchiver::unarchiveObject(*bytes, kItemsKey);
  if (!root || !root->isArray())
    return Keychain::kDecode;
  items = *root;
  return Keychain::kSuccess;
}

int32_t save(const Value& items) {
  const std::string path = AppHome::keychainPath();
  auto bytes = KeyedArchiver::archivedData(items, kItemsKey);
  if (!bytes)
    return Keychain::kIO;
  const std::string dir = parentOf(path);
  if (!FileManager::exists(dir) && !FileManager::createDirectory(dir, true, 0700))
    return Keychain::kIO;
  return FileManager::writeAtomically(path, *bytes, 0600) ? Keychain::kSuccess : Keychain::kIO;
}

bool matches(const Value& item, const std::string& service, const std::string& account) {
  return item[kSecAttrService].string() == service && item[kSecAttrAccount].string() == account;
}

}  // namespace

int32_t Keychain::addGenericPassword(const std::string& service,
                                     const std::string& account,
                                     const Data& data,
                                     const std::optional<std::string>& accessible) {
  std::lock_guard lk(gMu);
  if (gAddFailure != kSuccess)
    return gAddFailure;
  Value items;
  if (int32_t status = load(items); status != kSuccess)
    return status;
  // This scan keeps each service and account pair unique; an existing item is reported, not
  // overwritten.
  for (const auto& item : items.items())
    if (matches(item, service, account))
      return kDuplicateItem;
  const double now = dispatch::Clock::wallSeconds();
  Value item = Value::dict({{kSecAttrService, service},
                            {kSecAttrAccount, account},
                            {kSecAttrCreationDate, Value::date(now)},
                            {kSecAttrModificationDate, Value::date(now)},
                            {kDataKey, Value::data(data)}});
  if (accessible)
    item.set(kSecAttrAccessible, *accessible);
  items.push(std::move(item));
  return save(items);
}

int32_t Keychain::copyPasswordData(const std::string& service,
                                   const std::string& account,
                                   Data* out) {
  std::lock_guard lk(gMu);
  Value items;
  if (int32_t status = load(items); status != kSuccess)
    return status;
  for (const auto& item : items.items()) {
    if (matches(item, service, account)) {
      // A null `out` turns the call into an existence check.
      if (out)
        *out = item[kDataKey].dataValue();
      return kSuccess;
    }
  }
  return kItemNotFound;
}

int32_t Keychain::copyItems(const std::optional<std::string>& service, Value* out) {
  std::lock_guard lk(gMu);
  Value items;
  if (int32_t status = load(items); status != kSuccess)
    return status;
  Value result = Value::array();
  for (const auto& item : items.items()) {
    if (service && item[kSecAttrService].string() != *service)
      continue;
    // The secret is removed from a copy, so callers get attributes only.
    Value attributes = item;
    attributes.remove(kDataKey);
    result.push(std::move(attributes));
  }
  if (result.count() == 0)
    return kItemNotFound;
  if (out)
    *out = std::move(result);
  return kSuccess;
}

int32_t Keychain::deleteGenericPassword(const std::string& service, const std::string& account) {
  std::lock_guard lk(gMu);
  Value items;
  if (int32_t status = load(items); status != kSuccess)
    return status;
  Value kept = Value::array();
  bool found = false;
  for (const auto& item : items.items()) {
    if (matches(item, service, account))
      found = true;
    else
      kept.push(item);
  }
  // Returning here leaves the file unwritten. Deleting the last item saves an empty array, which
  // later loads accept.
  if (!found)
    return kItemNotFound;
  return save(kept);
}

void Keychain::setAddFailureForTesting(int32_t status) {
  std::lock_guard lk(gMu);
  gAddFailure = status;
}

}  // namespace ns
