/*
 * Ties a roster body to its Meta: receiving decodes the payload into a body, sending fills the
 * body and encodes it into the payload.
 */
#include "im/protocol/RosterMeta.h"

namespace quillon::protocol {

RosterMeta::RosterMeta(const pb::Meta& message)
    : Meta(message), service_("", "", kServiceDomain, "") {
  if (ns() != kRoster)
    return;
  auto body = std::make_unique<RosterBody>();
  // On failure the half-read body is dropped and body() stays null.
  if (body->parse(payload()))
    body_ = std::move(body);
}

RosterMeta::RosterMeta(const std::vector<JID>& tos, std::unique_ptr<RosterBody> body)
    : Meta(kRoster), service_("", "", kServiceDomain, ""), body_(std::move(body)) {
  setTo(service_);
  // Without a body the service address is still set, but no payload.
  if (!body_)
    return;
  for (const auto& to : tos)
    body_->addTo(to);
  setPayload(body_->serialize());
}

RosterMeta::~RosterMeta() = default;

RosterBody* RosterMeta::body() const {
  return body_.get();
}

const JID& RosterMeta::serviceJid() const {
  return service_;
}

std::string RosterMeta::payloadString() const {
  return body_ ? body_->toString() : std::string();
}

}  // namespace quillon::protocol
