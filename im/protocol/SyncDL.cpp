/*
 * Decodes a protobuf payload once, in the constructor, and from then on just reads it: the
 * accessors forward to the held message and toString() renders the fields that are present. The
 * status is copied out into an object of its own, so its absence shows as a null pointer.
 * References handed out must not be used after this object is gone.
 */
#include "im/protocol/SyncDL.h"

#include "im/protocol/Meta.h"
#include "im/protocol/generated/msync.pb.h"

namespace quillon::protocol {

SyncDL::SyncDL(const std::string& payload) : message_(std::make_unique<pb::CommSyncDL>()) {
  (void)message_->ParseFromString(payload);
  // Tested after the parse: a payload that breaks off before its status leaves status_ null.
  if (message_->has_status())
    status_ = std::make_unique<Status>(message_->status());
}

// Defaulted here, where msync.pb.h is included: unique_ptr must see the complete message type to
// delete it.
SyncDL::~SyncDL() = default;

const Status* SyncDL::status() const {
  return status_.get();
}

// An absent field reads as its protobuf default; the has_ methods of pbMessage() tell absent from
// sent.
uint64_t SyncDL::metaId() const {
  return message_->meta_id();
}

uint64_t SyncDL::serverId() const {
  return message_->server_id();
}

uint64_t SyncDL::nextKey() const {
  return message_->next_key();
}

bool SyncDL::isLast() const {
  return message_->is_last();
}

const pb::JID& SyncDL::queue() const {
  return message_->queue();
}

int SyncDL::metaCount() const {
  return message_->metas_size();
}

const pb::Meta& SyncDL::meta(int index) const {
  if (index < 0 || index >= message_->metas_size())
    return pb::Meta::default_instance();
  return message_->metas(index);
}

uint64_t SyncDL::timestamp() const {
  return message_->timestamp();
}

const pb::CommSyncDL& SyncDL::pbMessage() const {
  return *message_;
}

std::string SyncDL::toString() const {
  const auto& m = *message_;
  beginObject();
  if (status_) {
    writeKey("status");
    writeValue(status_->toString());
  }
  // Presence decides, not the value: a field sent as 0 is still written.
  if (m.has_meta_id()) {
    writeKey("meta_id");
    writeValue(static_cast<uint64_t>(m.meta_id()));
  }
  if (m.has_server_id()) {
    writeKey("server_id");
    writeValue(static_cast<uint64_t>(m.server_id()));
  }
  // A repeated field has no presence flag, so an empty list leaves the key out.
  if (m.metas_size() > 0) {
    writeKey("metas");
    beginArray();
    for (const auto& meta : m.metas())
      writeValue(Meta(meta).toString());
    endArray();
  }
  if (m.has_next_key()) {
    writeKey("next_key");
    writeValue(static_cast<uint64_t>(m.next_key()));
  }
  if (m.has_queue()) {
    writeKey("queue");
    writeIdentity(m.queue());
  }
  if (m.has_is_last()) {
    writeKey("is_last");
    writeValue(m.is_last());
  }
  if (m.has_timestamp()) {
    writeKey("timestamp");
    writeValue(static_cast<uint64_t>(m.timestamp()));
  }
  endObject();
  return BaseNode::toString();
}

}  // namespace quillon::protocol
