#pragma once
// The keychain's generic passwords (SecItem*), standing in for the phone's
// keychain: items keyed by service and account holding raw data, kept in one
// file at AppHome::keychainPath() (0600 in a 0700 folder) outside the app
// home, so they survive deleting the home (a reinstall). Every call reads the
// file afresh and writes it atomically. Thread-safe within the process.
//
// Status codes are the keychain's: 0 success, -25300 not found, -25299
// duplicate, -50 bad parameter, -36 I/O error, -26275 unreadable file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

namespace ns {

// Attribute keys of the dictionaries copyItems answers.
inline constexpr const char* kSecAttrService = "svce";
inline constexpr const char* kSecAttrAccount = "acct";
inline constexpr const char* kSecAttrCreationDate = "cdat";
inline constexpr const char* kSecAttrModificationDate = "mdat";
inline constexpr const char* kSecAttrAccessible = "pdmn";

class Keychain {
 public:
  static constexpr int32_t kSuccess = 0;
  static constexpr int32_t kItemNotFound = -25300;
  static constexpr int32_t kDuplicateItem = -25299;
  static constexpr int32_t kParam = -50;
  static constexpr int32_t kIO = -36;
  static constexpr int32_t kDecode = -26275;

  // Adds an item; kDuplicateItem when one with that service and account exists.
  // `accessible` is kept as the item's accessibility attribute when given.
  static int32_t addGenericPassword(const std::string& service,
                                    const std::string& account,
                                    const Data& data,
                                    const std::optional<std::string>& accessible = std::nullopt);
  static int32_t copyPasswordData(const std::string& service,
                                  const std::string& account,
                                  Data* out);
  // The attribute dictionaries of every item, or of one service's items, in
  // the order they were added; kItemNotFound when there are none.
  static int32_t copyItems(const std::optional<std::string>& service, Value* out);
  static int32_t deleteGenericPassword(const std::string& service, const std::string& account);

  // Tests: every following add answers `status` (0 again to stop).
  static void setAddFailureForTesting(int32_t status);
};

}  // namespace ns
