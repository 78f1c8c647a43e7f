/*
 * Parses the payload in the constructor and then serves the queue entries, the status and the time
 * from the message it keeps. A null status_ means that no status was decoded. toString() walks the
 * same message and writes the fields that are present.
 */
#include "im/protocol/UnreadDL.h"

#include "im/protocol/generated/msync.pb.h"

namespace quillon::protocol {

UnreadDL::UnreadDL(const std::string& payload) : message_(std::make_unique<pb::CommUnreadDL>()) {
  (void)message_->ParseFromString(payload);
  if (message_->has_status())
    status_ = std::make_unique<Status>(message_->status());
}

UnreadDL::~UnreadDL() = default;

const Status* UnreadDL::status() const {
  return status_.get();
}

int UnreadDL::unreadCount() const {
  return message_->unread_size();
}

const pb::MetaQueue& UnreadDL::unread(int index) const {
  // With three entries, 0 to 2 reach the message, while -1 and 3 get protobuf's shared default
  // instance.
  if (index < 0 || index >= message_->unread_size())
    return pb::MetaQueue::default_instance();
  return message_->unread(index);
}

uint64_t UnreadDL::timestamp() const {
  return message_->timestamp();
}

const pb::CommUnreadDL& UnreadDL::pbMessage() const {
  return *message_;
}

std::string UnreadDL::toString() const {
  const auto& m = *message_;
  beginObject();
  if (status_) {
    writeKey("status");
    writeValue(status_->toString());
  }
  if (m.unread_size() > 0) {
    writeKey("unread");
    beginArray();
    // Each entry is closed before the next opens; one with neither field still gives an empty
    // object.
    for (const auto& entry : m.unread()) {
      beginObject();
      if (entry.has_n()) {
        writeKey("n");
        writeValue(static_cast<int64_t>(entry.n()));
      }
      if (entry.has_queue()) {
        writeKey("queue");
        writeIdentity(entry.queue());
      }
      endObject();
    }
    endArray();
  }
  if (m.has_timestamp()) {
    writeKey("timestamp");
    writeValue(static_cast<uint64_t>(m.timestamp()));
  }
  endObject();
  return BaseNode::toString();
}

}  // namespace quillon::protocol
