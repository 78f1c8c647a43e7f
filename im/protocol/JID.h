#pragma once
// Identity of a user, a group, a chat room or a sync queue, with its text
// forms ("appkey_name@domain/resource").

#include <memory>
#include <string>

#include "im/protocol/BaseNode.h"

namespace quillon::protocol {

class JID : public BaseNode {
 public:
  // No field set.
  JID();
  // Only the name, and only when non-empty. The text is not parsed.
  explicit JID(const std::string& name);
  // Each field is set only when its text is non-empty.
  JID(const std::string& name,
      const std::string& appKey,
      const std::string& domain,
      const std::string& resource);
  explicit JID(const pb::JID& message);
  JID(const JID& other);
  JID& operator=(const JID& other);
  ~JID() override;

  const std::string& name() const;
  const std::string& appKey() const;
  const std::string& domain() const;
  const std::string& resource() const;
  // Stores the domain, also when empty.
  void setDomain(const std::string& domain);

  // appkey "_" name "@" domain, each separator only between non-empty parts.
  std::string bareJid() const;
  // The bare form, then "/" resource when both are non-empty.
  std::string toString() const override;
  // The full text form of a wire identity.
  static std::string textOf(const pb::JID& message);
  static std::string bareTextOf(const pb::JID& message);

  // A heap copy of the wire identity for placing into another wire message.
  std::unique_ptr<pb::JID> cloneMessage() const;
  const pb::JID& pbMessage() const;

 private:
  std::unique_ptr<pb::JID> message_;
};

}  // namespace quillon::protocol
