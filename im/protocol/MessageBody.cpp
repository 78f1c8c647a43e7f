/*
 * Builds, decodes and prints a chat body held in two forms: the protobuf message, which
 * serialize() encodes, and lists of child nodes, which contents(), exts() and toString() use. Both
 * parse() and the add methods fill the two in the same order. A later change to a child node does
 * not reach the serialized bytes.
 */
#include "im/protocol/MessageBody.h"

#include <array>

#include "im/protocol/generated/messagebody.pb.h"

namespace quillon::protocol {

namespace {
// Ordered by wire value, since toString() looks the name up by type: 2 gives GROUPCHAT.
constexpr std::array<const char*, 6> kChatTypeNames = {"NORMAL",   "CHAT",     "GROUPCHAT",
                                                       "CHATROOM", "READ_ACK", "DELIVER_ACK"};
}  // namespace

MessageBody::MessageBody() : message_(std::make_unique<pb::MessageBody>()) {}

MessageBody::MessageBody(int type, const JID& from, const JID& to) : MessageBody() {
  // The generated setter expects a known enum value, so a number such as 9 is dropped and type()
  // then answers -1.
  if (pb::MessageBody_Type_IsValid(type)) {
    message_->set_type(static_cast<pb::MessageBody_Type>(type));
  }
  *message_->mutable_from() = from.pbMessage();
  *message_->mutable_to() = to.pbMessage();
}

MessageBody::MessageBody(int type,
                         const JID& from,
                         const JID& to,
                         std::unique_ptr<MessageBodyContent> content)
    : MessageBody(type, from, to) {
  addContent(std::move(content));
}

MessageBody::MessageBody(int type, const JID& from, const JID& to, uint64_t ackMessageId)
    : MessageBody(type, from, to) {
  if (ackMessageId != 0)
    message_->set_ack_message_id(ackMessageId);
}

MessageBody::~MessageBody() = default;

bool MessageBody::parse(const std::string& payload) {
  contents_.clear();
  exts_.clear();
  // A failed decode can leave the fields read before the error in message_, while the child lists
  // stay empty; toString() then prints those fields without contents or exts.
  if (!message_->ParseFromString(payload))
    return false;
  for (const auto& content : message_->contents()) {
    contents_.push_back(std::make_unique<MessageBodyContent>(content));
  }
  for (const auto& ext : message_->exts())
    exts_.push_back(std::make_unique<KeyValue>(ext));
  return true;
}

std::string MessageBody::serialize() const {
  return message_->SerializeAsString();
}

int MessageBody::type() const {
  // Presence is tested because the protobuf getter answers a default for an unset type, which
  // would look like a real one.
  return message_->has_type() ? static_cast<int>(message_->type()) : -1;
}

JID MessageBody::from() const {
  return JID(message_->from());
}

JID MessageBody::to() const {
  return JID(message_->to());
}

const std::vector<std::unique_ptr<MessageBodyContent>>& MessageBody::contents() const {
  return contents_;
}

const std::vector<std::unique_ptr<KeyValue>>& MessageBody::exts() const {
  return exts_;
}

uint64_t MessageBody::ackMessageId() const {
  return message_->ack_message_id();
}

void MessageBody::addContent(std::unique_ptr<MessageBodyContent> content) {
  if (!content)
    return;
  // AddAllocated() makes the protobuf list the owner of the wire message. This must precede the
  // move below, which leaves content null.
  message_->mutable_contents()->AddAllocated(content->message_.handOver());
  contents_.push_back(std::move(content));
}

void MessageBody::addExt(std::unique_ptr<KeyValue> ext) {
  if (!ext)
    return;
  message_->mutable_exts()->AddAllocated(ext->message_.handOver());
  exts_.push_back(std::move(ext));
}

const pb::MessageBody& MessageBody::pbMessage() const {
  return *message_;
}

std::string MessageBody::toString() const {
  const auto& m = *message_;
  beginObject();
  if (m.has_type()) {
    writeKey("chattype");
    writeName(kChatTypeNames, m.type());
  }
  if (m.has_from()) {
    writeKey("from");
    writeIdentity(m.from());
  }
  if (m.has_to()) {
    writeKey("to");
    writeIdentity(m.to());
  }
  if (!contents_.empty()) {
    writeKey("contents");
    beginArray();
    for (const auto& content : contents_)
      writeValue(content->toString());
    endArray();
  }
  if (!exts_.empty()) {
    writeKey("exts");
    beginArray();
    for (const auto& ext : exts_)
      writeValue(ext->toString());
    endArray();
  }
  if (m.has_ack_message_id()) {
    writeKey("ack_message_id");
    writeValue(static_cast<uint64_t>(m.ack_message_id()));
  }
  endObject();
  return BaseNode::toString();
}

}  // namespace quillon::protocol
