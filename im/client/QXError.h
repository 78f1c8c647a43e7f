#pragma once
// An error of the client interface: a code and a description. Operations
// answer std::optional<QXError>, nullopt meaning success.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quillon {
class QXError;
}

struct QXError {
  // Codes the interface raises itself; every other code comes from the core.
  enum Code : int32_t {
    kGeneral = 1,            // "SDK has not initialize."
    kNetworkUnavailable = 2,  // "Network unavailable."
    kInvalidAppkey = 100,
    kInvalidUsername = 101,
    kInvalidPassword = 102,
    kNotLogin = 201,
    kIllegalArgument = 205,
    kServerUnknownError = 303,
  };

  int32_t code = 0;
  std::string errorDescription;

  QXError() = default;
  QXError(int32_t aCode, std::string aDescription)
      : code(aCode), errorDescription(std::move(aDescription)) {}

  static QXError errorWithDescription(std::string description, int32_t code) {
    return QXError(code, std::move(description));
  }
  // The core's error as an interface error: none when it is missing or its
  // code is 0; else the core's code and text.
  static std::optional<QXError> errorWithCoreError(const quillon::QXError* error);
  static std::optional<QXError> errorWithCoreError(const std::shared_ptr<quillon::QXError>& error) {
    return errorWithCoreError(error.get());
  }
};
