#pragma once
// A Meta of namespace CHAT carrying one MessageBody.

#include <cstdint>
#include <memory>
#include <string>

#include "im/protocol/MessageBody.h"
#include "im/protocol/Meta.h"

namespace quillon::protocol {

class Message : public Meta {
 public:
  // Receiving: copies the Meta; a CHAT payload that decodes becomes the body.
  explicit Message(const pb::Meta& message);
  // Sending: a new CHAT Meta; a fresh id is always drawn and replaced by id
  // when id is non-zero. A body, when given, is encoded into the payload.
  Message(const JID& to, std::unique_ptr<MessageBody> body, uint64_t id);
  ~Message() override;

  // Replaces the held body (the old one is dropped and the payload cleared)
  // and encodes the new one. Passing the body already held re-encodes it.
  void setBody(std::unique_ptr<MessageBody> body);
  MessageBody* body() const;

  std::string payloadString() const override;

 private:
  std::unique_ptr<MessageBody> body_;
};

}  // namespace quillon::protocol
