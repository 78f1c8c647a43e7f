#pragma once
// Errors as values (NSError): a domain text, a code and a user-info
// dictionary. Result<T> carries either a T or an Error; nothing in the
// platform layer throws across its interface.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "platform/foundation/Value.h"

namespace ns {

// Common user-info key for the human-readable text.
inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
// Domain and codes the platform's own readers and writers use.
inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr int64_t kReadCorruptError = 3840;   // unreadable JSON or archive
inline constexpr int64_t kWriteInvalidError = 3851;  // value cannot be written

struct Error {
  std::string domain;
  int64_t code = 0;
  Value userInfo;  // a dictionary, or nil

  Error() = default;
  Error(std::string domain, int64_t code, Value userInfo = Value())
      : domain(std::move(domain)), code(code), userInfo(std::move(userInfo)) {}

  // An error whose user info holds only the description text.
  static Error withDescription(std::string domain, int64_t code, const std::string& description);

  // userInfo["NSLocalizedDescription"] when it is text, otherwise
  // "The operation couldn’t be completed. (<domain> error <code>.)".
  std::string localizedDescription() const;

  bool operator==(const Error& o) const {
    return domain == o.domain && code == o.code && userInfo == o.userInfo;
  }
};

// Either a value or the error that prevented it.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only valid when ok().
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Only valid when !ok().
  const Error& error() const { return std::get<1>(v_); }

  T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace ns
