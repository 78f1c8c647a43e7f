#pragma once
// One queue holding unread messages, as listed in an UNREAD answer.

#include <cstdint>
#include <memory>

#include "im/protocol/JID.h"

namespace quillon::protocol {

class MetaQueue {
 public:
  explicit MetaQueue(const pb::MetaQueue& message);
  MetaQueue(const MetaQueue&) = delete;
  MetaQueue& operator=(const MetaQueue&) = delete;
  ~MetaQueue();

  // An empty identity when absent.
  JID queue() const;
  // How many messages wait in the queue.
  uint32_t n() const;

 private:
  std::unique_ptr<pb::MetaQueue> message_;
};

}  // namespace quillon::protocol
