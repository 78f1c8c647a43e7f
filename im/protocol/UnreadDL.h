#pragma once
// The server's answer to an UNREAD frame: the queues that hold unread
// messages and the server's time; status 5 asks the client to move.

#include <cstdint>
#include <memory>
#include <string>

#include "im/protocol/BaseNode.h"
#include "im/protocol/Status.h"

namespace quillon::protocol {

class UnreadDL : public BaseNode {
 public:
  // Decodes leniently: whatever was read before an error is kept.
  explicit UnreadDL(const std::string& payload);
  UnreadDL(const UnreadDL&) = delete;
  UnreadDL& operator=(const UnreadDL&) = delete;
  ~UnreadDL() override;

  // Present only when the answer has a status.
  const Status* status() const;
  int unreadCount() const;
  // index in [0, unreadCount()); an index outside gives an empty entry.
  const pb::MetaQueue& unread(int index) const;
  uint64_t timestamp() const;

  const pb::CommUnreadDL& pbMessage() const;
  std::string toString() const override;

 private:
  std::unique_ptr<pb::CommUnreadDL> message_;
  std::unique_ptr<Status> status_;
};

}  // namespace quillon::protocol
