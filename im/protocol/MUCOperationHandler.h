#pragma once
// Receiver of the answers to one group's or chat room's operations
// (implemented by the group object).

namespace quillon::protocol {

class MUC;
class MUCBody;
class SyncDL;

class MUCOperationHandler {
 public:
  virtual ~MUCOperationHandler() = default;
  // A MUC event from this user about this group. success is false when the
  // body carries a status with a non-zero error code. Answers whether the
  // event concluded a pending operation (then no MUC event handler sees it).
  virtual bool onMucOperationEvent(MUC& muc, int operation, bool success, const MUCBody& body) = 0;
  // The server's SYNC answer to the upload of an operation.
  virtual void onMucOperationAck(MUC& muc, int operation, bool success, const SyncDL& syncDL) = 0;
};

}  // namespace quillon::protocol
