/*
 * Keeps one message that no method fills, so serialize() has nothing to encode and toString()
 * writes an object without keys.
 */
#include "im/protocol/UnreadUL.h"

#include "im/protocol/generated/msync.pb.h"

namespace quillon::protocol {

UnreadUL::UnreadUL() : message_(std::make_unique<pb::CommUnreadUL>()) {}
UnreadUL::~UnreadUL() = default;

std::string UnreadUL::serialize() const {
  return message_->SerializeAsString();
}

std::string UnreadUL::toString() const {
  beginObject();
  endObject();
  return BaseNode::toString();
}

}  // namespace quillon::protocol
