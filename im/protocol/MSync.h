#pragma once
// One frame of the sync connection: the MSync envelope (command, header
// fields, payload) and its packed form, a 4-byte big-endian length followed by
// the serialized envelope.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "im/protocol/BaseNode.h"

namespace quillon::protocol {

class CompressionBase;
class JID;
class Provision;
class SyncUL;
class UnreadUL;

class MSync : public BaseNode {
 public:
  enum Command : int { kSync = 0, kUnread = 1, kNotice = 2, kProvision = 3 };
  static constexpr size_t kHeaderSize = 4;

  // Outgoing frames. deviceId is accepted and not written.
  MSync(const SyncUL& syncUL, int32_t deviceId, int compressType);
  MSync(const UnreadUL& unreadUL, int32_t deviceId, int compressType);
  MSync(const Provision& provision,
        const JID& ownJid,
        const std::string& token,
        int32_t deviceId,
        int compressType);
  // Decodes the bytes after a frame header; without a message when they do not decode.
  explicit MSync(std::string_view frameBody);
  MSync(const MSync&) = delete;
  MSync& operator=(const MSync&) = delete;
  ~MSync() override;

  bool hasMessage() const { return message_ != nullptr; }
  // -1 without message or command.
  int command() const;
  // 0 without message.
  uint32_t compressAlgorithm() const;
  const std::string& payload() const;

  // The complete frame; empty without message. Compresses the payload when a
  // compressor is given and the frame asks for compression and it shrinks;
  // otherwise the frame goes plain and claims no compression.
  std::string pack(CompressionBase* compressor);
  // Header fields and payloadText as one dump line ("" without message). The
  // token never appears: auth prints masked.
  std::string dump(const std::string& payloadText) const;
  // The same dump made later (see BaseNode::laterText) from a copy of the
  // header fields as they are now, with the text `payloadText` makes then.
  std::function<std::string()> laterDump(std::function<std::string()> payloadText) const;
  std::string toString() const override;

  // Reads the length of a frame from its first 4 bytes.
  static uint32_t readLength(const char* header);
  static void writeLength(uint32_t length, char* header);

  const pb::MSync* pbMessage() const { return message_.get(); }

 private:
  MSync();
  std::unique_ptr<pb::MSync> message_;
};

}  // namespace quillon::protocol
