#pragma once
// Group events of the core's group manager, raised on the session's callback
// thread. Declared beside the chat manager, which follows the joined-group
// list, so the session layer needs nothing of the group manager's own layer.
// Every operation is optional.

#include <memory>
#include <string>
#include <vector>

#include "im/groups/data/QXGroup.h"

namespace quillon {

class QXGroupManagerListener {
 public:
  using GroupList = std::vector<std::shared_ptr<QXGroup>>;

  virtual ~QXGroupManagerListener() = default;
  virtual void onInviteToJoinGroup(const std::string& /*groupId*/, const std::string& /*inviter*/,
                                   const std::string& /*message*/) {}
  virtual void onInviteAcception(const std::shared_ptr<QXGroup>& /*group*/,
                                 const std::string& /*invitee*/) {}
  virtual void onInviteDecline(const std::shared_ptr<QXGroup>& /*group*/,
                               const std::string& /*invitee*/, const std::string& /*reason*/) {}
  virtual void onJoinedGroup(const std::shared_ptr<QXGroup>& /*group*/,
                             const std::string& /*inviter*/, const std::string& /*message*/) {}
  virtual void onLeaveGroup(const std::shared_ptr<QXGroup>& /*group*/,
                            QXGroup::QXGroupLeaveReason /*reason*/) {}
  virtual void onApplyToJoinGroup(const std::shared_ptr<QXGroup>& /*group*/,
                                  const std::string& /*applicant*/,
                                  const std::string& /*reason*/) {}
  virtual void onAcceptionFromGroup(const std::shared_ptr<QXGroup>& /*group*/) {}
  virtual void onRejectionFromGroup(const std::string& /*groupId*/,
                                    const std::string& /*reason*/) {}
  // The user's joined groups changed; the whole new list.
  virtual void onUpdateMyGroupList(const GroupList& /*groups*/) {}
};

}  // namespace quillon
