/*
 * Holds one statistics message that is either filled through the setters and encoded by
 * serialize(), or decoded from a payload. The accessors work on that single wire message, so no
 * second copy has to be kept in step. toString() writes just the fields that are present.
 */
#include "im/protocol/StatisticsBody.h"

#include "im/protocol/generated/statisticsbody.pb.h"

namespace quillon::protocol {

StatisticsBody::StatisticsBody() : message_(std::make_unique<pb::StatisticsBody>()) {}

StatisticsBody::StatisticsBody(const std::string& payload) : StatisticsBody() {
  (void)message_->ParseFromString(payload);
}

StatisticsBody::~StatisticsBody() = default;

void StatisticsBody::setOperation(int op) {
  // Keeps numbers outside the enum, such as 3, out of the message; the earlier operation then
  // stays.
  if (pb::StatisticsBody_Operation_IsValid(op)) {
    message_->set_operation(static_cast<pb::StatisticsBody_Operation>(op));
  }
}

int StatisticsBody::operation() const {
  return message_->has_operation() ? static_cast<int>(message_->operation()) : -1;
}

void StatisticsBody::setImTime(uint32_t value) {
  message_->set_im_time(value);
}

uint32_t StatisticsBody::imTime() const {
  // Gives the field's default when unset; has_im_time() on pbMessage() tells the two apart.
  return message_->im_time();
}

void StatisticsBody::setChatTime(uint32_t value) {
  message_->set_chat_time(value);
}

uint32_t StatisticsBody::chatTime() const {
  return message_->chat_time();
}

std::string StatisticsBody::serialize() const {
  return message_->SerializeAsString();
}

const pb::StatisticsBody& StatisticsBody::pbMessage() const {
  return *message_;
}

std::string StatisticsBody::toString() const {
  const auto& m = *message_;
  beginObject();
  if (m.has_operation()) {
    writeKey("operation");
    writeValue(static_cast<int64_t>(m.operation()));
  }
  if (m.has_os()) {
    writeKey("os");
    writeValue(static_cast<int64_t>(m.os()));
  }
  if (m.has_version()) {
    writeKey("version");
    writeValue(m.version());
  }
  if (m.has_network()) {
    writeKey("network");
    writeValue(static_cast<int64_t>(m.network()));
  }
  // Presence decides, not the value: a time set to 0 is still written.
  if (m.has_im_time()) {
    writeKey("im_time");
    writeValue(static_cast<int64_t>(m.im_time()));
  }
  if (m.has_chat_time()) {
    writeKey("chat_time");
    writeValue(static_cast<int64_t>(m.chat_time()));
  }
  endObject();
  return BaseNode::toString();
}

}  // namespace quillon::protocol
