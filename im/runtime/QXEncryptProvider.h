#pragma once
// Message payload encryption hook. The default provider leaves data as is.

#include <string>

namespace quillon {

class QXEncryptProviderInterface {
 public:
  virtual ~QXEncryptProviderInterface() = default;
  virtual std::string encrypt(const std::string& payload) = 0;
  virtual std::string decrypt(const std::string& payload) = 0;
};

class QXEncryptProviderImpl : public QXEncryptProviderInterface {
 public:
  std::string encrypt(const std::string& payload) override { return payload; }
  std::string decrypt(const std::string& payload) override { return payload; }
};

}  // namespace quillon
