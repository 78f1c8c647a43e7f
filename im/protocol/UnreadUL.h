#pragma once
// The ping: an empty UNREAD upload asking which queues hold unread messages.

#include <memory>
#include <string>

#include "im/protocol/BaseNode.h"

namespace quillon::protocol {

class UnreadUL : public BaseNode {
 public:
  UnreadUL();
  UnreadUL(const UnreadUL&) = delete;
  UnreadUL& operator=(const UnreadUL&) = delete;
  ~UnreadUL() override;

  // Always empty bytes.
  std::string serialize() const;
  std::string toString() const override;

 private:
  std::unique_ptr<pb::CommUnreadUL> message_;
};

}  // namespace quillon::protocol
