/*
 * Reads one queue entry from a private copy of its wire message, so it does not depend on the
 * original.
 */
#include "im/protocol/MetaQueue.h"

#include "im/protocol/generated/msync.pb.h"

namespace quillon::protocol {

MetaQueue::MetaQueue(const pb::MetaQueue& message)
    : message_(std::make_unique<pb::MetaQueue>(message)) {}
MetaQueue::~MetaQueue() = default;

JID MetaQueue::queue() const {
  return JID(message_->queue());
}

uint32_t MetaQueue::n() const {
  return message_->n();
}

}  // namespace quillon::protocol
