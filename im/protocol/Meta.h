#pragma once
// One message of the sync protocol: id, sender, addressee, server time,
// namespace and the encoded body of that namespace.

#include <cstdint>
#include <memory>
#include <string>

#include "im/protocol/BaseNode.h"
#include "im/protocol/JID.h"

namespace quillon::protocol {

// The id of every new Meta: a process-wide counter in the high bits and a
// per-process tag (0x50 to 0x5F) in the low 8 bits; ids grow by 256.
uint64_t nextMetaId();

class Meta : public BaseNode {
 public:
  // Namespaces as they travel on the wire.
  enum NameSpace : int {
    kStatistic = 0,
    kChat = 1,
    kMuc = 2,
    kRoster = 3,
    kConference = 4,
  };

  // A copy of a received or stored wire Meta.
  explicit Meta(const pb::Meta& message);
  // A new Meta of namespace ns (0 to 4; another value leaves it unset) with
  // an id from nextMetaId().
  explicit Meta(int ns);
  Meta(const Meta&) = delete;
  Meta& operator=(const Meta&) = delete;
  ~Meta() override;

  uint64_t id() const;
  void setId(uint64_t id);
  // -1 when unset.
  int ns() const;
  JID from() const;
  JID to() const;
  void setTo(const JID& to);
  uint64_t timestamp() const;
  const std::string& payload() const;
  // Takes the bytes by value so an encoded payload is moved in, not copied.
  void setPayload(std::string bytes);
  void clearPayload();

  // A heap copy of the wire Meta, owned by the caller.
  std::unique_ptr<pb::Meta> cloneMessage() const;
  const pb::Meta& pbMessage() const;

  std::string toString() const override;
  // The payload as text: the dump of the body it holds, or empty text for
  // CONFERENCE, an unknown namespace, or a missing ns or payload.
  virtual std::string payloadString() const;

 private:
  std::unique_ptr<pb::Meta> message_;
};

}  // namespace quillon::protocol
