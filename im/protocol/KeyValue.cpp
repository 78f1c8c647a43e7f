/*
 * Stores one attribute as a key, a type tag and one member of the value choice. makeMessage()
 * writes key and tag, then the constructor body writes the value. Bool and the integer types share
 * the varint member, so only the tag tells them apart. The readers test the chosen member and
 * ignore the tag. Changes go through HeldMessage::mutate(), which copies a message already handed
 * to a parent.
 */
#include "im/protocol/KeyValue.h"

#include "im/protocol/generated/keyvalue.pb.h"

namespace quillon::protocol {

std::unique_ptr<pb::KeyValue> KeyValue::makeMessage(const std::string& key, int tag) {
  auto message = std::make_unique<pb::KeyValue>();
  message->set_key(key);
  message->set_type(static_cast<pb::KeyValue_ValueType>(tag));
  return message;
}

KeyValue::KeyValue(const std::string& key, bool value) : message_(makeMessage(key, kBool)) {
  message_.mutate()->set_varint_value(value ? 1 : 0);
}

KeyValue::KeyValue(const std::string& key, int32_t value) : message_(makeMessage(key, kInt)) {
  // Sign-extends, so -1 is stored as a 64-bit -1 and intValue() gets -1 back.
  message_.mutate()->set_varint_value(static_cast<int64_t>(value));
}

KeyValue::KeyValue(const std::string& key, uint32_t value) : message_(makeMessage(key, kUInt)) {
  // Zero-extends, so 4294967295 is stored as that number and not as -1; uintValue() narrows it
  // back unchanged.
  message_.mutate()->set_varint_value(static_cast<int64_t>(static_cast<uint64_t>(value)));
}

KeyValue::KeyValue(const std::string& key, int64_t value) : message_(makeMessage(key, kInt64)) {
  message_.mutate()->set_varint_value(value);
}

KeyValue::KeyValue(const std::string& key, float value) : message_(makeMessage(key, kFloat)) {
  message_.mutate()->set_float_value(value);
}

KeyValue::KeyValue(const std::string& key, double value) : message_(makeMessage(key, kDouble)) {
  message_.mutate()->set_double_value(value);
}

KeyValue::KeyValue(const std::string& key, const std::string& value)
    : message_(makeMessage(key, kString)) {
  message_.mutate()->set_string_value(value);
}

// Without this overload a string literal would convert to bool, which C++ prefers over building a
// std::string. Null becomes empty text, which still counts as a chosen string value.
KeyValue::KeyValue(const std::string& key, const char* value)
    : KeyValue(key, std::string(value ? value : "")) {}

KeyValue::KeyValue(const pb::KeyValue& message)
    : message_(std::make_unique<pb::KeyValue>(message)) {}

KeyValue::~KeyValue() = default;

void KeyValue::setType(int tag) {
  // The test comes before mutate(), so a refused tag doesn't cost a copy of a handed-over message.
  // Only the tag changes: text retagged as kJsonString still reads through stringValue().
  if (!pb::KeyValue_ValueType_IsValid(tag))
    return;
  message_.mutate()->set_type(static_cast<pb::KeyValue_ValueType>(tag));
}

int KeyValue::type() const {
  // The presence test keeps a missing tag apart from the default that the generated getter would
  // return.
  return message_->has_type() ? static_cast<int>(message_->type()) : -1;
}

const std::string& KeyValue::key() const {
  return message_->key();
}

bool KeyValue::boolValue() const {
  return message_->has_varint_value() && message_->varint_value() != 0;
}

int32_t KeyValue::intValue() const {
  // Keeps the low 32 bits: a stored 4294967301 reads as 5. Use int64Value() for the full range.
  return message_->has_varint_value() ? static_cast<int32_t>(message_->varint_value()) : 0;
}

uint32_t KeyValue::uintValue() const {
  return message_->has_varint_value() ? static_cast<uint32_t>(message_->varint_value()) : 0;
}

int64_t KeyValue::int64Value() const {
  return message_->has_varint_value() ? message_->varint_value() : 0;
}

float KeyValue::floatValue() const {
  return message_->has_float_value() ? message_->float_value() : 0.0f;
}

double KeyValue::doubleValue() const {
  return message_->has_double_value() ? message_->double_value() : 0.0;
}

std::string KeyValue::stringValue() const {
  return message_->has_string_value() ? message_->string_value() : std::string();
}

const pb::KeyValue& KeyValue::pbMessage() const {
  return *message_;
}

std::string KeyValue::toString() const {
  beginObject();
  if (message_->has_key()) {
    writeKey("key");
    writeValue(message_->key());
  }
  if (message_->has_type()) {
    writeKey("type");
    writeValue(static_cast<int64_t>(message_->type()));
  }
  // The chosen member decides what prints, not the tag, so a bool shows as 1 or 0. With no member
  // chosen, the "value" key is left out.
  switch (message_->value_case()) {
    case pb::KeyValue::kVarintValue:
      writeKey("value");
      writeValue(static_cast<int64_t>(message_->varint_value()));
      break;
    case pb::KeyValue::kFloatValue:
      writeKey("value");
      writeValue(static_cast<double>(message_->float_value()));
      break;
    case pb::KeyValue::kDoubleValue:
      writeKey("value");
      writeValue(message_->double_value());
      break;
    case pb::KeyValue::kStringValue:
      writeKey("value");
      writeValue(message_->string_value());
      break;
    case pb::KeyValue::VALUE_NOT_SET:
      break;
  }
  endObject();
  return BaseNode::toString();
}

}  // namespace quillon::protocol
