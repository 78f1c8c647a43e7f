#pragma once
// The login report this client sends after each successful login, and the
// server's orders to end the connection.

#include <cstdint>
#include <memory>
#include <string>

#include "im/protocol/BaseNode.h"

namespace quillon::protocol {

class StatisticsBody : public BaseNode {
 public:
  // Operations as they travel on the wire.
  enum Operation : int {
    kLoginReport = 0,
    kUserRemoved = 1,
    kLoginAnotherDevice = 2,
  };

  StatisticsBody();
  // Decodes the payload; whatever decodes is kept, failures are not reported.
  explicit StatisticsBody(const std::string& payload);
  StatisticsBody(const StatisticsBody&) = delete;
  StatisticsBody& operator=(const StatisticsBody&) = delete;
  ~StatisticsBody() override;

  // 0 to 2; another value changes nothing.
  void setOperation(int op);
  // -1 when unset.
  int operation() const;
  void setImTime(uint32_t value);
  uint32_t imTime() const;
  void setChatTime(uint32_t value);
  uint32_t chatTime() const;
  std::string serialize() const;

  const pb::StatisticsBody& pbMessage() const;
  std::string toString() const override;

 private:
  std::unique_ptr<pb::StatisticsBody> message_;
};

}  // namespace quillon::protocol
