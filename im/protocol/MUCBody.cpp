/*
 * Builds, parses and prints the body of a group or chat room operation. The constructors share
 * init() for the common fields and addTo() for the targets, and parse() fills the same members
 * from received bytes. Targets are held twice, in the wire message and as JID nodes, so that tos()
 * can return a reference; both must stay in step. Optional fields keep their presence, which
 * decides what toString() prints.
 */
#include "im/protocol/MUCBody.h"

#include <array>

#include "im/protocol/generated/mucbody.pb.h"

namespace quillon::protocol {

namespace {
// The position is the operation number, so names must keep the wire order: "CREATE" is 0 and
// "UNBLOCK" is 16.
constexpr std::array<const char*, 20> kOperationNames = {
    "CREATE",       "DESTROY",       "JOIN",     "LEAVE",         "APPLY",
    "APPLY_ACCEPT", "APPLY_DECLINE", "INVITE",   "INVITE_ACCEPT", "INVITE_DECLINE",
    "KICK",         "GET_BLACKLIST", "BAN",      "ALLOW",         "UPDATE",
    "BLOCK",        "UNBLOCK",       "PRESENCE", "ABSENCE",       "DIRECT_JOINED"};
}  // namespace

// Setting

MUCBody::Setting::Setting() : message_(std::make_unique<pb::MUCBody_Setting>()) {}
MUCBody::Setting::~Setting() = default;

// Marks the field as set even for empty text, so an empty name is sent as such and not left out.
// The description and owner setters do the same.
void MUCBody::Setting::setName(const std::string& text) {
  message_->set_name(text);
}

void MUCBody::Setting::setDesc(const std::string& text) {
  message_->set_desc(text);
}

void MUCBody::Setting::setOwner(const std::string& text) {
  message_->set_owner(text);
}

void MUCBody::Setting::setType(int type) {
  // An unknown type is ignored and the field keeps its earlier state, set or unset.
  if (pb::MUCBody_Setting_Type_IsValid(type)) {
    message_->set_type(static_cast<pb::MUCBody_Setting_Type>(type));
  }
}

void MUCBody::Setting::setMaxUsers(int32_t count) {
  // Raises the limit to at least one user: 0 and -5 are stored as 1, while 200 stays 200.
  message_->set_max_users(count < 1 ? 1 : count);
}

std::unique_ptr<pb::MUCBody_Setting> MUCBody::Setting::cloneMessage() const {
  return std::make_unique<pb::MUCBody_Setting>(*message_);
}

const pb::MUCBody_Setting& MUCBody::Setting::pbMessage() const {
  return *message_;
}

// MUCBody

MUCBody::MUCBody() : message_(std::make_unique<pb::MUCBody>()) {}

void MUCBody::init(const JID& mucId, int operation, const JID& from, const std::string& reason) {
  *message_->mutable_muc_id() = mucId.pbMessage();
  // An unknown number leaves the field unset, so operation() then answers -1 and the body still
  // carries its identities.
  if (pb::MUCBody_Operation_IsValid(operation)) {
    message_->set_operation(static_cast<pb::MUCBody_Operation>(operation));
  }
  *message_->mutable_from() = from.pbMessage();
  // An empty reason stays absent, so toString() prints no "reason" key for it.
  if (!reason.empty())
    message_->set_reason(reason);
}

MUCBody::MUCBody(const JID& mucId,
                 int operation,
                 const JID& from,
                 const std::vector<JID>& tos,
                 const std::string& reason,
                 const Setting* setting)
    : MUCBody() {
  init(mucId, operation, from, reason);
  // Identities and the setting are copied into the message, so the caller keeps its own objects. A
  // null setting leaves the field absent.
  for (const auto& to : tos)
    addTo(to);
  if (setting)
    *message_->mutable_setting() = setting->pbMessage();
}

MUCBody::MUCBody(const JID& mucId,
                 int operation,
                 const JID& from,
                 const JID* to,
                 const std::string& reason)
    : MUCBody() {
  init(mucId, operation, from, reason);
  // Null means an operation without a target; the list then stays empty.
  if (to)
    addTo(*to);
}

MUCBody::~MUCBody() = default;

// Add targets only through here: serialize() and toString() read the wire list while tos() reads
// the vector, and a target put in just one would be missing from the other.
void MUCBody::addTo(const JID& to) {
  *message_->add_tos() = to.pbMessage();
  tos_.push_back(to);
}

bool MUCBody::parse(const std::string& payload) {
  // Message, target list and status are passed together because status() and tos() answer from the
  // members, not from the message.
  return parseOperationBody(payload, *message_, tos_, status_);
}

std::string MUCBody::serialize() const {
  return message_->SerializeAsString();
}

JID MUCBody::mucId() const {
  // Returns a copy that outlives this body; with no group set, it is a JID with no fields.
  return JID(message_->muc_id());
}

int MUCBody::operation() const {
  // CREATE is 0, so -1 is what marks a body without an operation.
  return message_->has_operation() ? static_cast<int>(message_->operation()) : -1;
}

JID MUCBody::from() const {
  return JID(message_->from());
}

const std::vector<JID>& MUCBody::tos() const {
  return tos_;
}

const std::string& MUCBody::reason() const {
  return message_->reason();
}

bool MUCBody::isChatroom() const {
  return message_->is_chatroom();
}

const MUCBody::Status* MUCBody::status() const {
  // Null for a body built for sending, since the constructors set no status; callers must test it
  // before reading the error code.
  return status_.get();
}

const pb::MUCBody& MUCBody::pbMessage() const {
  return *message_;
}

std::string MUCBody::toString() const {
  const auto& m = *message_;
  beginObject();
  if (m.has_muc_id()) {
    writeKey("muc_id");
    writeIdentity(m.muc_id());
  }
  if (m.has_operation()) {
    writeKey("operation");
    writeName(kOperationNames, m.operation());
  }
  if (m.has_from()) {
    writeKey("from");
    writeIdentity(m.from());
  }
  // A repeated field has no presence flag, so its size decides whether the key appears.
  if (m.tos_size() > 0) {
    writeKey("tos");
    beginArray();
    for (const auto& to : m.tos())
      writeIdentity(to);
    endArray();
  }
  if (m.has_setting()) {
    const auto& s = m.setting();
    writeKey("setting");
    beginObject();
    if (s.has_name()) {
      writeKey("name");
      writeValue(s.name());
    }
    if (s.has_desc()) {
      writeKey("desc");
      writeValue(s.desc());
    }
    if (s.has_type()) {
      writeKey("muc_type");
      writeValue(static_cast<int64_t>(s.type()));
    }
    if (s.has_max_users()) {
      writeKey("max_users");
      writeValue(static_cast<int64_t>(s.max_users()));
    }
    if (s.has_owner()) {
      writeKey("owner");
      writeValue(s.owner());
    }
    endObject();
  }
  if (m.has_reason()) {
    writeKey("reason");
    writeValue(m.reason());
  }
  if (m.has_is_chatroom()) {
    writeKey("is_chatroom");
    writeValue(m.is_chatroom());
  }
  // Printed from the wire message and not from status_, with each part shown only if it was set;
  // an explicit error code of 0 therefore still prints.
  if (m.has_status()) {
    const auto& s = m.status();
    writeKey("status");
    beginObject();
    if (s.has_error_code()) {
      writeKey("error_code");
      writeValue(static_cast<int64_t>(s.error_code()));
    }
    if (s.has_description()) {
      writeKey("description");
      writeValue(s.description());
    }
    endObject();
  }
  endObject();
  return BaseNode::toString();
}

}  // namespace quillon::protocol
