/*
 * Decodes a notice payload into an owned wire message and serves the queue identity and the text
 * dump from it.
 */
#include "im/protocol/Notice.h"

#include "im/protocol/generated/msync.pb.h"

namespace quillon::protocol {

Notice::Notice(const std::string& payload) : message_(std::make_unique<pb::CommNotice>()) {
  (void)message_->ParseFromString(payload);
}

Notice::~Notice() = default;

JID Notice::queue() const {
  return JID(message_->queue());
}

const pb::CommNotice& Notice::pbMessage() const {
  return *message_;
}

std::string Notice::toString() const {
  beginObject();
  // Without a queue the dump is an object with no keys.
  if (message_->has_queue()) {
    writeKey("queue");
    writeIdentity(message_->queue());
  }
  endObject();
  return BaseNode::toString();
}

}  // namespace quillon::protocol
