#pragma once
// Upload of a SYNC frame: one Meta to deliver, or a request for the stored
// messages of a queue from a key on.

#include <cstdint>
#include <memory>
#include <string>

#include "im/protocol/BaseNode.h"
#include "im/protocol/JID.h"
#include "im/protocol/Meta.h"

namespace quillon::protocol {

class SyncUL : public BaseNode {
 public:
  // Delivers a copy of the Meta's wire message.
  explicit SyncUL(const Meta& meta);
  // Requests a queue; the key is set only when non-zero.
  SyncUL(const JID& queue, uint64_t key);
  SyncUL(const SyncUL&) = delete;
  SyncUL& operator=(const SyncUL&) = delete;
  ~SyncUL() override;

  // The payload of a SYNC frame.
  std::string serialize() const;

  const pb::CommSyncUL& pbMessage() const;
  std::string toString() const override;
  std::function<std::string()> laterText() const override;

 private:
  explicit SyncUL(const pb::CommSyncUL& message);

  std::unique_ptr<pb::CommSyncUL> message_;
};

}  // namespace quillon::protocol
