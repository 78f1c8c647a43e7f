#pragma once
// A Meta of namespace ROSTER carrying one RosterBody. Roster operations are
// addressed to the messaging service itself ("@" + kServiceDomain).

#include <memory>
#include <string>
#include <vector>

#include "im/protocol/Meta.h"
#include "im/protocol/RosterBody.h"

namespace quillon::protocol {

class RosterMeta : public Meta {
 public:
  // Domain of the messaging service's own identity (not the chat domain).
  static constexpr const char* kServiceDomain = "quillon.im";

  // Receiving: copies the Meta; a ROSTER payload that decodes becomes the body.
  explicit RosterMeta(const pb::Meta& message);
  // Sending: a new ROSTER Meta to the service; every identity of tos is added
  // to the body before it is encoded into the payload.
  RosterMeta(const std::vector<JID>& tos, std::unique_ptr<RosterBody> body);
  ~RosterMeta() override;

  RosterBody* body() const;
  const JID& serviceJid() const;
  std::string payloadString() const override;

 private:
  JID service_;
  std::unique_ptr<RosterBody> body_;
};

}  // namespace quillon::protocol
