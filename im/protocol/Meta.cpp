/*
 * Wraps the envelope that carries every payload kind: it draws ids, exposes the header fields and
 * prints the whole as one object. The payload stays as raw bytes here. toString() gets its
 * readable form from the virtual payloadString(), which in this class decodes the bytes by
 * namespace on each call, while subclasses holding a decoded body print that instead.
 */
#include "im/protocol/Meta.h"

#include <array>
#include <mutex>

#include "im/protocol/MUCBody.h"
#include "im/protocol/MessageBody.h"
#include "im/protocol/RosterBody.h"
#include "im/protocol/StatisticsBody.h"
#include "im/protocol/generated/msync.pb.h"
#include "platform/dispatch/Clock.h"

namespace quillon::protocol {

namespace {

// Looked up by ns in toString(), so the order must follow the numeric namespace values.
constexpr std::array<const char*, 5> kNameSpaceNames = {"STATISTIC", "CHAT", "MUC", "ROSTER",
                                                        "CONFERENCE"};

struct MetaIdCounter {
  std::mutex mutex;
  uint64_t counter = 1;
  // 0 means not chosen yet; nextMetaId() picks a value from 0x50 to 0x5F on first use and keeps
  // it.
  uint16_t tag = 0;
};

MetaIdCounter& metaIdCounter() {
  static MetaIdCounter instance;
  return instance;
}

}  // namespace

uint64_t nextMetaId() {
  auto& c = metaIdCounter();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.tag == 0) {
    const auto seconds = dispatch::Clock::wallMillis() / 1000;
    // The double modulo keeps the result within 0 to 15 even for a clock before 1970: -3 becomes
    // 13.
    c.tag = static_cast<uint16_t>(0x50 + ((seconds % 16) + 16) % 16);
  }
  // The counter sits above the low 8 bits, which hold the tag. With tag 0x53 the first ids are
  // 0x153 and 0x253. The tag is non-zero, so an id is too, and Message can use 0 to mean that no
  // id was given.
  const uint64_t id = (c.counter << 8) | c.tag;
  ++c.counter;
  return id;
}

Meta::Meta(const pb::Meta& message) : message_(std::make_unique<pb::Meta>(message)) {}

Meta::Meta(int ns) : message_(std::make_unique<pb::Meta>()) {
  message_->set_id(nextMetaId());
  if (pb::Meta_NameSpace_IsValid(ns))
    message_->set_ns(static_cast<pb::Meta_NameSpace>(ns));
}

Meta::~Meta() = default;

uint64_t Meta::id() const {
  return message_->id();
}

void Meta::setId(uint64_t id) {
  message_->set_id(id);
}

int Meta::ns() const {
  return message_->has_ns() ? static_cast<int>(message_->ns()) : -1;
}

JID Meta::from() const {
  return JID(message_->from());
}

JID Meta::to() const {
  return JID(message_->to());
}

void Meta::setTo(const JID& to) {
  *message_->mutable_to() = to.pbMessage();
}

uint64_t Meta::timestamp() const {
  return message_->timestamp();
}

const std::string& Meta::payload() const {
  return message_->payload();
}

void Meta::setPayload(std::string bytes) {
  message_->set_payload(std::move(bytes));
}

void Meta::clearPayload() {
  message_->clear_payload();
}

std::unique_ptr<pb::Meta> Meta::cloneMessage() const {
  return std::make_unique<pb::Meta>(*message_);
}

const pb::Meta& Meta::pbMessage() const {
  return *message_;
}

std::string Meta::payloadString() const {
  if (!message_->has_ns() || !message_->has_payload())
    return {};
  const std::string& payload = message_->payload();
  switch (message_->ns()) {
    case pb::Meta::STATISTIC:
      return StatisticsBody(payload).toString();
    case pb::Meta::CHAT: {
      MessageBody body;
      // Message and MUCMeta differ here: they drop a body that fails to decode and print no
      // payload.
      body.parse(payload);  // a partial decode still prints what was read
      return body.toString();
    }
    case pb::Meta::MUC: {
      MUCBody body;
      body.parse(payload);
      return body.toString();
    }
    case pb::Meta::ROSTER: {
      RosterBody body;
      body.parse(payload);
      return body.toString();
    }
    // CONFERENCE ends here as well; the empty result makes toString() omit the payload key
    // although bytes are present.
    default:
      return {};
  }
}

std::string Meta::toString() const {
  const auto& m = *message_;
  // Computed first: it dumps other nodes, never this node's buffer.
  const std::string payloadText = payloadString();
  beginObject();
  if (m.has_id()) {
    writeKey("id");
    writeValue(static_cast<uint64_t>(m.id()));
  }
  if (m.has_from()) {
    writeKey("from");
    writeIdentity(m.from());
  }
  if (m.has_to()) {
    writeKey("to");
    writeIdentity(m.to());
  }
  if (m.has_timestamp()) {
    writeKey("timestamp");
    writeValue(static_cast<int64_t>(m.timestamp()));
  }
  if (m.has_ns()) {
    writeKey("ns");
    writeName(kNameSpaceNames, m.ns());
  }
  if (m.has_payload() && !payloadText.empty()) {
    writeKey("payload");
    writeValue(payloadText);
  }
  endObject();
  return BaseNode::toString();
}

}  // namespace quillon::protocol
