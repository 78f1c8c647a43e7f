/*
 * Holds a wire identity in an owned message and renders it as text. Constructors set only the
 * fields whose text is non-empty, so omitted parts stay absent on the wire, while readers return
 * references into the message. Copies are deep. The text is built by static functions on the wire
 * type, so a nested identity prints without a node.
 */
#include "im/protocol/JID.h"

#include "im/protocol/generated/jid.pb.h"

namespace quillon::protocol {

JID::JID() : message_(std::make_unique<pb::JID>()) {}

JID::JID(const std::string& name) : JID() {
  if (!name.empty())
    message_->set_name(name);
}

JID::JID(const std::string& name,
         const std::string& appKey,
         const std::string& domain,
         const std::string& resource)
    : JID() {
  if (!appKey.empty())
    message_->set_app_key(appKey);
  if (!name.empty())
    message_->set_name(name);
  if (!domain.empty())
    message_->set_domain(domain);
  if (!resource.empty())
    message_->set_resource(resource);
}

JID::JID(const pb::JID& message) : message_(std::make_unique<pb::JID>(message)) {}

JID::JID(const JID& other)
    : BaseNode(other), message_(std::make_unique<pb::JID>(*other.message_)) {}

JID& JID::operator=(const JID& other) {
  // Overwrites the message in place, so a reference from pbMessage() stays valid and shows the new
  // identity.
  if (this != &other)
    *message_ = *other.message_;
  return *this;
}

JID::~JID() = default;

const std::string& JID::name() const {
  return message_->name();
}

const std::string& JID::appKey() const {
  return message_->app_key();
}

const std::string& JID::domain() const {
  return message_->domain();
}

const std::string& JID::resource() const {
  return message_->resource();
}

void JID::setDomain(const std::string& domain) {
  message_->set_domain(domain);
}

std::string JID::bareTextOf(const pb::JID& m) {
  std::string text = m.app_key();
  if (!m.app_key().empty() && !m.name().empty())
    text += '_';
  text += m.name();
  if (!m.domain().empty()) {
    text += '@';
    text += m.domain();
  }
  return text;
}

std::string JID::textOf(const pb::JID& m) {
  std::string text = bareTextOf(m);
  // With no bare part, a resource "phone" prints as "phone", without the slash.
  if (!text.empty() && !m.resource().empty())
    text += '/';
  text += m.resource();
  return text;
}

std::string JID::bareJid() const {
  return bareTextOf(*message_);
}

std::string JID::toString() const {
  return textOf(*message_);
}

std::unique_ptr<pb::JID> JID::cloneMessage() const {
  return std::make_unique<pb::JID>(*message_);
}

const pb::JID& JID::pbMessage() const {
  return *message_;
}

}  // namespace quillon::protocol
