#pragma once
// A chat message or a receipt: chat type, sender, recipient, contents,
// extension attributes and the id of an acknowledged message.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "im/protocol/BaseNode.h"
#include "im/protocol/JID.h"
#include "im/protocol/KeyValue.h"
#include "im/protocol/MessageBodyContent.h"

namespace quillon::protocol {

class MessageBody : public BaseNode {
 public:
  // Chat types as they travel on the wire.
  enum Type : int {
    kNormal = 0,
    kChat = 1,
    kGroupChat = 2,
    kChatRoom = 3,
    kReadAck = 4,
    kDeliverAck = 5,
  };

  // Empty; filled by parse().
  MessageBody();
  // type must be 0 to 5 (another value leaves it unset); a null content is
  // not added.
  MessageBody(int type,
              const JID& from,
              const JID& to,
              std::unique_ptr<MessageBodyContent> content);
  // A receipt; ack_message_id is set only when non-zero.
  MessageBody(int type, const JID& from, const JID& to, uint64_t ackMessageId);
  MessageBody(const MessageBody&) = delete;
  MessageBody& operator=(const MessageBody&) = delete;
  ~MessageBody() override;

  // Decodes the payload into this fresh node; on success builds one content
  // node per wire content and one KeyValue per ext. False when it does not decode.
  bool parse(const std::string& payload);
  std::string serialize() const;

  // -1 when unset.
  int type() const;
  JID from() const;
  JID to() const;
  const std::vector<std::unique_ptr<MessageBodyContent>>& contents() const;
  const std::vector<std::unique_ptr<KeyValue>>& exts() const;
  // 0 when unset.
  uint64_t ackMessageId() const;

  // Move the child's wire message into the body and take the node; later
  // changes to the node do not reach the body. Null is ignored.
  void addContent(std::unique_ptr<MessageBodyContent> content);
  void addExt(std::unique_ptr<KeyValue> ext);

  const pb::MessageBody& pbMessage() const;
  std::string toString() const override;

 private:
  MessageBody(int type, const JID& from, const JID& to);

  std::unique_ptr<pb::MessageBody> message_;
  std::vector<std::unique_ptr<MessageBodyContent>> contents_;
  std::vector<std::unique_ptr<KeyValue>> exts_;
};

}  // namespace quillon::protocol
