/*
 * Keeps a chat body beside the encoded payload of its Meta. Editing the body alone leaves the
 * payload bytes as they were, so setBody() must run again for the edit to be encoded.
 */
#include "im/protocol/Message.h"

#include "im/protocol/generated/msync.pb.h"

namespace quillon::protocol {

Message::Message(const pb::Meta& message) : Meta(message) {
  if (ns() != kChat)
    return;
  auto body = std::make_unique<MessageBody>();
  if (body->parse(payload()))
    body_ = std::move(body);
}

Message::Message(const JID& to, std::unique_ptr<MessageBody> body, uint64_t id) : Meta(kChat) {
  if (id != 0)
    setId(id);
  setTo(to);
  body_ = std::move(body);
  if (body_)
    setPayload(body_->serialize());
}

Message::~Message() = default;

void Message::setBody(std::unique_ptr<MessageBody> body) {
  if (body && body.get() == body_.get()) {
    (void)body.release();  // already owned by body_
  } else if (body_) {
    body_.reset();
    // Clearing here means that setBody(nullptr) leaves neither a body nor stale bytes behind.
    clearPayload();
  }
  if (body)
    body_ = std::move(body);
  if (body_)
    setPayload(body_->serialize());
}

MessageBody* Message::body() const {
  return body_.get();
}

std::string Message::payloadString() const {
  return body_ ? body_->toString() : std::string();
}

}  // namespace quillon::protocol
