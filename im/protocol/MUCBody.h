#pragma once
// One operation on a group or chat room, sent by this client or announced by
// the server, with the group settings and the server's outcome.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "im/protocol/BaseNode.h"
#include "im/protocol/BodyStatus.h"
#include "im/protocol/JID.h"

namespace quillon::protocol {

class MUCBody : public BaseNode {
 public:
  // Operations as they travel on the wire.
  enum Operation : int {
    kCreate = 0,
    kDestroy = 1,
    kJoin = 2,
    kLeave = 3,
    kApply = 4,
    kApplyAccept = 5,
    kApplyDecline = 6,
    kInvite = 7,
    kInviteAccept = 8,
    kInviteDecline = 9,
    kKick = 10,
    kGetBlacklist = 11,
    kBan = 12,
    kAllow = 13,
    kUpdate = 14,
    kBlock = 15,
    kUnblock = 16,
    kPresence = 17,
    kAbsence = 18,
    kDirectJoined = 19,
  };

  // The settings of a group being created or updated.
  class Setting {
   public:
    Setting();
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;
    ~Setting();

    void setName(const std::string& text);
    void setDesc(const std::string& text);
    void setOwner(const std::string& text);
    // The group style, 0 to 4; another value changes nothing.
    void setType(int type);
    // A count below 1 is stored as 1.
    void setMaxUsers(int32_t count);

    std::unique_ptr<pb::MUCBody_Setting> cloneMessage() const;
    const pb::MUCBody_Setting& pbMessage() const;

   private:
    std::unique_ptr<pb::MUCBody_Setting> message_;
  };

  // The server's outcome of an operation.
  using Status = BodyStatus<pb::MUCBody_Status>;

  // Empty; filled by parse().
  MUCBody();
  // operation must be 0 to 19 (another value leaves it unset). tos are
  // appended in order; the reason is stored only when non-empty; the
  // setting's wire message is copied when given.
  MUCBody(const JID& mucId,
          int operation,
          const JID& from,
          const std::vector<JID>& tos,
          const std::string& reason,
          const Setting* setting);
  // The same with at most one recipient and no setting.
  MUCBody(const JID& mucId,
          int operation,
          const JID& from,
          const JID* to,
          const std::string& reason);
  MUCBody(const MUCBody&) = delete;
  MUCBody& operator=(const MUCBody&) = delete;
  ~MUCBody() override;

  // Decodes; false when the bytes do not decode. On success builds the
  // recipient list and the status node.
  bool parse(const std::string& payload);
  std::string serialize() const;

  JID mucId() const;
  // -1 when unset.
  int operation() const;
  JID from() const;
  const std::vector<JID>& tos() const;
  const std::string& reason() const;
  // False when unset; only ever read from received bodies.
  bool isChatroom() const;
  // Present only for a decoded body that has a status.
  const Status* status() const;

  const pb::MUCBody& pbMessage() const;
  std::string toString() const override;

 private:
  void init(const JID& mucId, int operation, const JID& from, const std::string& reason);
  void addTo(const JID& to);

  std::unique_ptr<pb::MUCBody> message_;
  std::vector<JID> tos_;
  std::unique_ptr<Status> status_;
};

}  // namespace quillon::protocol
