/*
 * Builds, decodes, packs and prints frames of the sync connection. An outgoing frame starts with a
 * serialized plain payload and a requested compression type; pack() settles whether compression
 * happens and puts the length header in front. An incoming frame is parsed from the bytes after
 * that header, and a failed parse leaves no message, a state the readers, pack() and the dumps
 * handle. Dumps print header fields plus payload text supplied by the caller.
 */
#include "im/protocol/MSync.h"

#include <array>

#include "im/protocol/CompressionBase.h"
#include "im/protocol/JID.h"
#include "im/protocol/Provision.h"
#include "im/protocol/SyncUL.h"
#include "im/protocol/UnreadUL.h"
#include "im/protocol/generated/msync.pb.h"

namespace quillon::protocol {

namespace {
constexpr std::array<const char*, 2> kVersionNames = {"MSYNC_V1", "MSYNC_V2"};
// The order follows the command numbers, kSync = 0 to kProvision = 3; a new command needs its name
// at the matching position.
constexpr std::array<const char*, 4> kCommandNames = {"SYNC", "UNREAD", "NOTICE", "PROVISION"};

// The string is never destroyed, so the reference payload() returns stays valid even while statics
// are torn down at exit.
const std::string& emptyString() {
  static const std::string& empty = *new std::string();
  return empty;
}
}  // namespace

// Leaves the message null; laterDump() uses this constructor and fills the message in itself.
MSync::MSync() = default;

MSync::MSync(const SyncUL& syncUL, int32_t, int compressType)
    : message_(std::make_unique<pb::MSync>()) {
  message_->set_version(pb::MSync_Version_MSYNC_V1);
  message_->set_command(pb::MSync_Command_SYNC);
  message_->set_payload(syncUL.serialize());
  // Only a request at this point: the payload is still plain, and pack() either compresses it or
  // clears this field.
  message_->set_compress_algorimth(static_cast<uint32_t>(compressType));
}

MSync::MSync(const UnreadUL& unreadUL, int32_t, int compressType)
    : message_(std::make_unique<pb::MSync>()) {
  message_->set_version(pb::MSync_Version_MSYNC_V1);
  message_->set_command(pb::MSync_Command_UNREAD);
  message_->set_payload(unreadUL.serialize());
  message_->set_compress_algorimth(static_cast<uint32_t>(compressType));
}

MSync::MSync(const Provision& provision,
             const JID& ownJid,
             const std::string& token,
             int32_t,
             int compressType)
    : message_(std::make_unique<pb::MSync>()) {
  message_->set_version(pb::MSync_Version_MSYNC_V1);
  *message_->mutable_guid() = ownJid.pbMessage();
  message_->set_auth(token);
  message_->set_command(pb::MSync_Command_PROVISION);
  message_->set_payload(provision.serialize());
  message_->set_compress_algorimth(static_cast<uint32_t>(compressType));
}

MSync::MSync(std::string_view frameBody) : message_(std::make_unique<pb::MSync>()) {
  // Dropping the message hides fields read before the failure: command() then gives -1 and
  // payload() is empty.
  if (!message_->ParseFromArray(frameBody.data(), static_cast<int>(frameBody.size())))
    message_.reset();
}

MSync::~MSync() = default;

int MSync::command() const {
  // kSync is 0, so without the presence test a frame lacking a command would pass for a SYNC.
  if (!message_ || !message_->has_command())
    return -1;
  return static_cast<int>(message_->command());
}

uint32_t MSync::compressAlgorithm() const {
  return message_ ? message_->compress_algorimth() : 0;
}

const std::string& MSync::payload() const {
  return message_ ? message_->payload() : emptyString();
}

std::string MSync::pack(CompressionBase* compressor) {
  std::string result;
  if (!message_)
    return result;
  bool compressed = false;
  if (compressor != nullptr && message_->compress_algorimth() > 0) {
    std::string out;
    // On success the compressed bytes replace the payload in the message itself, so pack a frame
    // once and take any plain text needed from payload() before. On failure the original payload
    // is untouched.
    if (compressor->compress(message_->payload(), out)) {
      message_->set_payload(std::move(out));
      compressed = true;
    }
  }
  // A plain payload must not name an algorithm, or the receiver would try to decompress it.
  if (!compressed)
    message_->clear_compress_algorimth();
  // Computes and caches the sizes that SerializeWithCachedSizesToArray() relies on, so the message
  // must not change between the two calls. An envelope of 300 bytes gives a 304-byte frame with
  // header 00 00 01 2C.
  const size_t size = message_->ByteSizeLong();
  result.resize(kHeaderSize + size);
  writeLength(static_cast<uint32_t>(size), result.data());
  message_->SerializeWithCachedSizesToArray(
      reinterpret_cast<uint8_t*>(result.data() + kHeaderSize));
  return result;
}

std::string MSync::dump(const std::string& payloadText) const {
  if (!message_)
    return std::string();
  const auto& m = *message_;
  beginObject();
  if (m.has_version()) {
    writeKey("verison");
    writeName(kVersionNames, m.version());
  }
  if (m.has_guid()) {
    writeKey("guid");
    writeIdentity(m.guid());
  }
  // Only the presence of the token is shown; its text is not passed to the writer.
  if (m.has_auth()) {
    writeKey("auth");
    writeSecret();
  }
  if (m.has_compress_algorimth()) {
    writeKey("compress_algorimth");
    writeValue(static_cast<int64_t>(m.compress_algorimth()));
  }
  if (m.has_crypto()) {
    writeKey("crypto");
    writeValue(static_cast<int64_t>(m.crypto()));
  }
  if (m.has_user_agent()) {
    writeKey("user_agent");
    writeValue(m.user_agent());
  }
  if (m.has_pov()) {
    writeKey("pov");
    writeValue(static_cast<uint64_t>(m.pov()));
  }
  if (m.has_command()) {
    writeKey("command");
    writeName(kCommandNames, m.command());
  }
  if (m.has_device_id()) {
    writeKey("device_id");
    writeValue(static_cast<int64_t>(m.device_id()));
  }
  if (!payloadText.empty()) {
    writeKey("payload");
    writeValue(payloadText);
  }
  endObject();
  return BaseNode::toString();
}

std::function<std::string()> MSync::laterDump(std::function<std::string()> payloadText) const {
  if (!message_)
    return [] { return std::string(); };
  // The payload prints only as payloadText.
  auto header = std::make_shared<pb::MSync>(*message_);
  // Keeps a waiting dump from holding on to payload bytes, which may be large.
  header->clear_payload();
  // std::function needs a copyable callable, so the header sits in a shared_ptr; copies of the
  // maker share it and only read it.
  return [header = std::shared_ptr<const pb::MSync>(std::move(header)),
          payloadText = std::move(payloadText)] {
    // Each run builds its own node from the header, so the maker can run repeatedly without runs
    // sharing a node.
    MSync frame;
    frame.message_ = std::make_unique<pb::MSync>(*header);
    return frame.dump(payloadText());
  };
}

std::string MSync::toString() const {
  return dump(std::string());
}

uint32_t MSync::readLength(const char* header) {
  // Bytes are read as unsigned because a plain char of 0x80 or more could be negative and spread
  // its sign over the higher bits. 00 00 01 2C reads as 256 + 44 = 300.
  const auto* b = reinterpret_cast<const unsigned char*>(header);
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}

void MSync::writeLength(uint32_t length, char* header) {
  header[0] = static_cast<char>((length >> 24) & 0xff);
  header[1] = static_cast<char>((length >> 16) & 0xff);
  header[2] = static_cast<char>((length >> 8) & 0xff);
  header[3] = static_cast<char>(length & 0xff);
}

}  // namespace quillon::protocol
