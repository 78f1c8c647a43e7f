#pragma once
// One typed attribute: a message extension or a command parameter. The type
// tag says which member of the value choice holds the value.

#include <cstdint>
#include <memory>
#include <string>

#include "im/protocol/BaseNode.h"
#include "im/protocol/HeldMessage.h"

namespace quillon::protocol {

class KeyValue : public BaseNode {
 public:
  // Type tags as they travel on the wire.
  enum Type : int {
    kBool = 1,
    kInt = 2,
    kUInt = 3,
    kInt64 = 4,
    kFloat = 5,
    kDouble = 6,
    kString = 7,
    kJsonString = 8,
  };

  KeyValue(const std::string& key, bool value);
  KeyValue(const std::string& key, int32_t value);
  KeyValue(const std::string& key, uint32_t value);
  KeyValue(const std::string& key, int64_t value);
  KeyValue(const std::string& key, float value);
  KeyValue(const std::string& key, double value);
  KeyValue(const std::string& key, const std::string& value);
  KeyValue(const std::string& key, const char* value);
  explicit KeyValue(const pb::KeyValue& message);
  KeyValue(const KeyValue&) = delete;
  KeyValue& operator=(const KeyValue&) = delete;
  ~KeyValue() override;

  // Replaces the type tag (1 to 8; other values are refused and change
  // nothing). Used to turn a text attribute into a JSON text attribute.
  void setType(int tag);
  // -1 when no tag is set.
  int type() const;
  const std::string& key() const;

  // Each reader answers 0, false or empty text unless its member is chosen.
  bool boolValue() const;
  int32_t intValue() const;
  uint32_t uintValue() const;
  int64_t int64Value() const;
  float floatValue() const;
  double doubleValue() const;
  std::string stringValue() const;

  const pb::KeyValue& pbMessage() const;
  std::string toString() const override;

 private:
  // Parents take the wire message when the node is added.
  friend class MessageBody;
  friend class MessageBodyContent;

  static std::unique_ptr<pb::KeyValue> makeMessage(const std::string& key, int tag);
  HeldMessage<pb::KeyValue> message_;
};

}  // namespace quillon::protocol
