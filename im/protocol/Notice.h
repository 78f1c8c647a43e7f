#pragma once
// The server's notice that a queue holds new messages.

#include <memory>
#include <string>

#include "im/protocol/BaseNode.h"
#include "im/protocol/JID.h"

namespace quillon::protocol {

class Notice : public BaseNode {
 public:
  // Decodes leniently: whatever was read before an error is kept.
  explicit Notice(const std::string& payload);
  Notice(const Notice&) = delete;
  Notice& operator=(const Notice&) = delete;
  ~Notice() override;

  // An empty identity when absent.
  JID queue() const;

  const pb::CommNotice& pbMessage() const;
  std::string toString() const override;

 private:
  std::unique_ptr<pb::CommNotice> message_;
};

}  // namespace quillon::protocol
