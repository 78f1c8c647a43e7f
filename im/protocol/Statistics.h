#pragma once
// A Meta of namespace STATISTIC carrying one StatisticsBody.

#include <memory>
#include <string>

#include "im/protocol/Meta.h"
#include "im/protocol/StatisticsBody.h"

namespace quillon::protocol {

class Statistics : public Meta {
 public:
  // Sending: a new STATISTIC Meta without addressee; a body, when given, is
  // encoded into the payload.
  explicit Statistics(std::unique_ptr<StatisticsBody> body);
  // Receiving: copies the Meta; for a STATISTIC Meta the body is always built
  // from the payload, keeping whatever decoded.
  explicit Statistics(const pb::Meta& message);
  ~Statistics() override;

  StatisticsBody* body() const;
  // The body's operation; -1 without body or without operation.
  int operation() const;
  std::string payloadString() const override;

 private:
  std::unique_ptr<StatisticsBody> body_;
};

}  // namespace quillon::protocol
