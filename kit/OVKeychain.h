#pragma once
// Generic passwords of the keychain addressed by service and account. Each
// operation reports failure through the optional `error`: domain
// "com.orvanta.kit.OVKeychain", code = the keychain status, or -1001 when a
// required argument is missing; the result is then nullopt or false.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

inline constexpr const char* kOVKeychainErrorDomain = "com.orvanta.kit.OVKeychain";
inline constexpr int64_t kOVKeychainErrorBadArguments = -1001;

class OVKeychain {
 public:
  using Text = std::optional<std::string>;

  // Attribute dictionaries of every generic password (an array), or nullopt.
  static std::optional<ns::Value> allAccounts(ns::Error* error = nullptr);
  static std::optional<ns::Value> accountsForService(const Text& serviceName,
                                                     ns::Error* error = nullptr);

  // The password as UTF-8 text; nullopt when absent, empty or not UTF-8.
  static Text passwordForService(const Text& serviceName,
                                 const Text& account,
                                 ns::Error* error = nullptr);
  static std::optional<ns::Data> passwordDataForService(const Text& serviceName,
                                                        const Text& account,
                                                        ns::Error* error = nullptr);
  static bool deletePasswordForService(const Text& serviceName,
                                       const Text& account,
                                       ns::Error* error = nullptr);
  static bool setPassword(const Text& password,
                          const Text& serviceName,
                          const Text& account,
                          ns::Error* error = nullptr);
  // Replaces any item of that service and account.
  static bool setPasswordData(const std::optional<ns::Data>& password,
                              const Text& serviceName,
                              const Text& account,
                              ns::Error* error = nullptr);

  // Accessibility added to items written from now on; none by default.
  static Text accessibilityType();
  static void setAccessibilityType(const Text& accessibilityType);
};
