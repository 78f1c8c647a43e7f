#pragma once
// The server's answer to a SYNC upload: the acknowledgement of a delivered
// Meta, or one page of the stored Metas of a queue.

#include <cstdint>
#include <memory>
#include <string>

#include "im/protocol/BaseNode.h"
#include "im/protocol/Status.h"

namespace quillon::protocol {

class SyncDL : public BaseNode {
 public:
  // Decodes leniently: whatever was read before an error is kept.
  explicit SyncDL(const std::string& payload);
  SyncDL(const SyncDL&) = delete;
  SyncDL& operator=(const SyncDL&) = delete;
  ~SyncDL() override;

  // Present only when the answer has a status.
  const Status* status() const;
  uint64_t metaId() const;
  uint64_t serverId() const;
  uint64_t nextKey() const;
  bool isLast() const;
  // The default (empty) identity when absent.
  const pb::JID& queue() const;
  int metaCount() const;
  // index in [0, metaCount()); an index outside gives an empty Meta.
  const pb::Meta& meta(int index) const;
  uint64_t timestamp() const;

  const pb::CommSyncDL& pbMessage() const;
  std::string toString() const override;

 private:
  std::unique_ptr<pb::CommSyncDL> message_;
  std::unique_ptr<Status> status_;
};

}  // namespace quillon::protocol
