#pragma once
// Receiver of the server's SYNC answer to a tracked upload.

namespace quillon::protocol {

class SyncDL;

class SyncTrackHandler {
 public:
  virtual ~SyncTrackHandler() = default;
  // Answer to an upload sent with a negative tag (chat messages).
  virtual void onMetaAck(const SyncDL& syncDL, int tag) {
    (void)syncDL;
    (void)tag;
  }
  // Answer to an upload sent with a tag of 0 or more (operations).
  virtual void onOperationAck(const SyncDL& syncDL, int tag) {
    (void)syncDL;
    (void)tag;
  }
};

}  // namespace quillon::protocol
