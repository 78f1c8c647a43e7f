/*
 * Ties a MUC body to its envelope: receiving decodes the payload once, sending encodes the body
 * once, and the body stays null for another namespace or a payload that fails to decode.
 */
#include "im/protocol/MUCMeta.h"

namespace quillon::protocol {

MUCMeta::MUCMeta(const pb::Meta& message) : Meta(message) {
  if (ns() != kMuc)
    return;
  auto body = std::make_unique<MUCBody>();
  if (body->parse(payload()))
    body_ = std::move(body);
}

MUCMeta::MUCMeta(const JID& to, std::unique_ptr<MUCBody> body)
    : Meta(kMuc), body_(std::move(body)) {
  setTo(to);
  if (body_)
    setPayload(body_->serialize());
}

MUCMeta::~MUCMeta() = default;

MUCBody* MUCMeta::body() const {
  return body_.get();
}

std::string MUCMeta::payloadString() const {
  return body_ ? body_->toString() : std::string();
}

}  // namespace quillon::protocol
