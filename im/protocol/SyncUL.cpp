/*
 * Builds the protobuf message of an upload from either a Meta or a queue with a key, then
 * serializes it or renders it as text. The object owns its message, filled by copying, so the
 * arguments may go away afterwards.
 */
#include "im/protocol/SyncUL.h"

#include "im/protocol/generated/msync.pb.h"

namespace quillon::protocol {

SyncUL::SyncUL(const Meta& meta) : message_(std::make_unique<pb::CommSyncUL>()) {
  *message_->mutable_meta() = meta.pbMessage();
}

SyncUL::SyncUL(const JID& queue, uint64_t key) : message_(std::make_unique<pb::CommSyncUL>()) {
  // With key 0 the field stays unset, and neither the wire bytes nor toString() show a key.
  if (key != 0)
    message_->set_key(key);
  *message_->mutable_queue() = queue.pbMessage();
}

SyncUL::SyncUL(const pb::CommSyncUL& message)
    : message_(std::make_unique<pb::CommSyncUL>(message)) {}

SyncUL::~SyncUL() = default;

std::string SyncUL::serialize() const {
  return message_->SerializeAsString();
}

const pb::CommSyncUL& SyncUL::pbMessage() const {
  return *message_;
}

std::string SyncUL::toString() const {
  const auto& m = *message_;
  beginObject();
  if (m.has_meta()) {
    writeKey("meta");
    writeValue(Meta(m.meta()).toString());
  }
  if (m.has_key()) {
    writeKey("key");
    writeValue(static_cast<uint64_t>(m.key()));
  }
  if (m.has_queue()) {
    writeKey("queue");
    writeIdentity(m.queue());
  }
  endObject();
  return BaseNode::toString();
}

// The message is copied now and the text built only when the returned function runs, which may be
// after this object is gone.
std::function<std::string()> SyncUL::laterText() const {
  auto copy = std::make_shared<const pb::CommSyncUL>(*message_);
  return [copy] { return SyncUL(*copy).toString(); };
}

}  // namespace quillon::protocol
