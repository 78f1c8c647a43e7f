/*
 * Keeps one roster operation as a wire message plus two views of it, the recipient list and the
 * status node. A body to send is filled through the setters and addTo(), then encoded by
 * serialize(); a received one comes through parse(), which hands the message and both views to the
 * shared parseOperationBody(). tos() and status() return the views while the other getters read
 * the wire message, so code that changes recipients must change both.
 */
#include "im/protocol/RosterBody.h"

#include <array>

#include "im/protocol/generated/rosterbody.pb.h"

namespace quillon::protocol {

namespace {
// The position is the wire number: kAccept = 4 finds "ACCEPT", kRemoteDecline = 9 the last entry.
constexpr std::array<const char*, 10> kOperationNames = {
    "GET_ROSTER", "GET_BLACKLIST", "ADD",   "REMOVE",        "ACCEPT",
    "DECLINE",    "BAN",           "ALLOW", "REMOTE_ACCEPT", "REMOTE_DECLINE"};
}  // namespace

RosterBody::RosterBody() : message_(std::make_unique<pb::RosterBody>()) {}
RosterBody::~RosterBody() = default;

bool RosterBody::parse(const std::string& payload) {
  return parseOperationBody(payload, *message_, tos_, status_);
}

std::string RosterBody::serialize() const {
  return message_->SerializeAsString();
}

void RosterBody::setOperation(int op) {
  // Lets only the declared enum numbers through; with 10, for example, the operation set earlier
  // stays.
  if (pb::RosterBody_Operation_IsValid(op)) {
    message_->set_operation(static_cast<pb::RosterBody_Operation>(op));
  }
}

int RosterBody::operation() const {
  return message_->has_operation() ? static_cast<int>(message_->operation()) : -1;
}

void RosterBody::setReason(const std::string& text) {
  message_->set_reason(text);
}

const std::string& RosterBody::reason() const {
  return message_->reason();
}

void RosterBody::setBiDirection(bool flag) {
  message_->set_bi_direction(flag);
}

bool RosterBody::biDirection() const {
  return message_->bi_direction();
}

const std::string& RosterBody::rosterVer() const {
  return message_->roster_ver();
}

JID RosterBody::from() const {
  return JID(message_->from());
}

// Adds to both lists so they stay in step; bytes already returned by serialize() do not gain the
// recipient.
void RosterBody::addTo(const JID& to) {
  *message_->add_tos() = to.pbMessage();
  tos_.push_back(to);
}

const std::vector<JID>& RosterBody::tos() const {
  return tos_;
}

const RosterBody::Status* RosterBody::status() const {
  return status_.get();
}

const pb::RosterBody& RosterBody::pbMessage() const {
  return *message_;
}

std::string RosterBody::toString() const {
  const auto& m = *message_;
  beginObject();
  if (m.has_operation()) {
    writeKey("operation");
    writeName(kOperationNames, m.operation());
  }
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
  if (m.has_from()) {
    writeKey("from");
    writeIdentity(m.from());
  }
  if (m.tos_size() > 0) {
    writeKey("tos");
    beginArray();
    // Read from the wire list, which also holds the recipients added by addTo().
    for (const auto& to : m.tos())
      writeIdentity(to);
    endArray();
  }
  if (m.has_reason()) {
    writeKey("reason");
    writeValue(m.reason());
  }
  if (m.has_roster_ver()) {
    writeKey("roster_ver");
    writeValue(m.roster_ver());
  }
  if (m.has_bi_direction()) {
    writeKey("bi_direction");
    writeValue(static_cast<int64_t>(m.bi_direction() ? 1 : 0));
  }
  endObject();
  return BaseNode::toString();
}

}  // namespace quillon::protocol
