#pragma once
// One contact or blacklist operation, sent by this client or announced by
// the server.

#include <memory>
#include <string>
#include <vector>

#include "im/protocol/BaseNode.h"
#include "im/protocol/BodyStatus.h"
#include "im/protocol/JID.h"

namespace quillon::protocol {

class RosterBody : public BaseNode {
 public:
  // Operations as they travel on the wire.
  enum Operation : int {
    kGetRoster = 0,
    kGetBlacklist = 1,
    kAdd = 2,
    kRemove = 3,
    kAccept = 4,
    kDecline = 5,
    kBan = 6,
    kAllow = 7,
    kRemoteAccept = 8,
    kRemoteDecline = 9,
  };

  // The server's outcome of an operation.
  using Status = BodyStatus<pb::RosterBody_Status>;

  RosterBody();
  RosterBody(const RosterBody&) = delete;
  RosterBody& operator=(const RosterBody&) = delete;
  ~RosterBody() override;

  // Decodes; false when the bytes do not decode. On success builds the
  // recipient list and the status node.
  bool parse(const std::string& payload);
  std::string serialize() const;

  // 0 to 9; another value changes nothing.
  void setOperation(int op);
  // -1 when unset.
  int operation() const;
  void setReason(const std::string& text);
  const std::string& reason() const;
  void setBiDirection(bool flag);
  bool biDirection() const;
  const std::string& rosterVer() const;
  JID from() const;
  void addTo(const JID& to);
  const std::vector<JID>& tos() const;
  // Present only for a decoded body that has a status.
  const Status* status() const;

  const pb::RosterBody& pbMessage() const;
  std::string toString() const override;

 private:
  std::unique_ptr<pb::RosterBody> message_;
  std::vector<JID> tos_;
  std::unique_ptr<Status> status_;
};

}  // namespace quillon::protocol
