/*
 * Reads, writes and deletes generic passwords, turning keychain statuses into optional results or
 * booleans plus an optional error. The text methods are thin layers over the data methods, which
 * check the arguments and call the keychain. The one piece of shared state is the accessibility
 * setting, guarded by a mutex and read at each write.
 */
#include "kit/OVKeychain.h"

#include <mutex>

#include "kit/Additions/DataAdditions.h"
#include "platform/foundation/Keychain.h"

namespace {

std::mutex gMu;
OVKeychain::Text gAccessibility;

// Always returns false, so a boolean method can return it directly. The error is written only on
// failure, so callers must judge by the result, not by an old error value.
bool fail(ns::Error* error, int64_t code) {
  if (error)
    *error = ns::Error(kOVKeychainErrorDomain, code);
  return false;
}

}  // namespace

std::optional<ns::Value> OVKeychain::allAccounts(ns::Error* error) {
  // No service name means no filter by service.
  return accountsForService(std::nullopt, error);
}

std::optional<ns::Value> OVKeychain::accountsForService(const Text& serviceName, ns::Error* error) {
  ns::Value items;
  int32_t status = ns::Keychain::copyItems(serviceName, &items);
  if (status != ns::Keychain::kSuccess) {
    fail(error, status);
    return std::nullopt;
  }
  return items;
}

OVKeychain::Text OVKeychain::passwordForService(const Text& serviceName,
                                                const Text& account,
                                                ns::Error* error) {
  auto data = passwordDataForService(serviceName, account, error);
  // An empty password gives nullopt without setting the error, unlike a failed lookup.
  if (!data || data->empty())
    return std::nullopt;
  return ov::data::utf8String(*data);
}

std::optional<ns::Data> OVKeychain::passwordDataForService(const Text& serviceName,
                                                           const Text& account,
                                                           ns::Error* error) {
  if (!serviceName || !account) {
    fail(error, kOVKeychainErrorBadArguments);
    return std::nullopt;
  }
  ns::Data data;
  int32_t status = ns::Keychain::copyPasswordData(*serviceName, *account, &data);
  if (status != ns::Keychain::kSuccess) {
    fail(error, status);
    return std::nullopt;
  }
  return data;
}

bool OVKeychain::deletePasswordForService(const Text& serviceName,
                                          const Text& account,
                                          ns::Error* error) {
  if (!serviceName || !account)
    return fail(error, kOVKeychainErrorBadArguments);
  int32_t status = ns::Keychain::deleteGenericPassword(*serviceName, *account);
  return status == ns::Keychain::kSuccess || fail(error, status);
}

bool OVKeychain::setPassword(const Text& password,
                             const Text& serviceName,
                             const Text& account,
                             ns::Error* error) {
  // A missing password stays nullopt, so the data method reports bad arguments. An empty string is
  // accepted and stored, but passwordForService reads it back as nullopt.
  std::optional<ns::Data> data;
  if (password)
    data = *password;
  return setPasswordData(data, serviceName, account, error);
}

bool OVKeychain::setPasswordData(const std::optional<ns::Data>& password,
                                 const Text& serviceName,
                                 const Text& account,
                                 ns::Error* error) {
  if (!password || !serviceName || !account)
    return fail(error, kOVKeychainErrorBadArguments);
  // The old item goes first because the keychain refuses to add a duplicate. The result is
  // ignored, since on a first write there is nothing to delete.
  ns::Keychain::deleteGenericPassword(*serviceName, *account);
  int32_t status =
      ns::Keychain::addGenericPassword(*serviceName, *account, *password, accessibilityType());
  return status == ns::Keychain::kSuccess || fail(error, status);
}

// Returns a copy made under the lock, so a later change cannot affect the caller's value.
OVKeychain::Text OVKeychain::accessibilityType() {
  std::lock_guard lk(gMu);
  return gAccessibility;
}

void OVKeychain::setAccessibilityType(const Text& accessibilityType) {
  std::lock_guard lk(gMu);
  gAccessibility = accessibilityType;
}
