/*
 * Pairs a Meta with its statistics body: one constructor encodes the given body into the payload,
 * the other decodes it back.
 */
#include "im/protocol/Statistics.h"

namespace quillon::protocol {

Statistics::Statistics(std::unique_ptr<StatisticsBody> body)
    : Meta(kStatistic), body_(std::move(body)) {
  if (body_)
    setPayload(body_->serialize());
}

Statistics::Statistics(const pb::Meta& message) : Meta(message) {
  // Any other namespace leaves the body null, so operation() gives -1.
  if (ns() == kStatistic)
    body_ = std::make_unique<StatisticsBody>(payload());
}

Statistics::~Statistics() = default;

StatisticsBody* Statistics::body() const {
  return body_.get();
}

int Statistics::operation() const {
  return body_ ? body_->operation() : -1;
}

std::string Statistics::payloadString() const {
  return body_ ? body_->toString() : std::string();
}

}  // namespace quillon::protocol
