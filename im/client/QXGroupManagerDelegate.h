#pragma once
// Group events for the app. Every method is optional (an empty body); calls
// arrive on the queue the delegate registered with.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QXGroup;

class QXGroupManagerDelegate {
 public:
  using Group = std::shared_ptr<QXGroup>;

  virtual ~QXGroupManagerDelegate() = default;
  virtual void didReceiveGroupInvitation(const std::string& /*aGroupId*/,
                                         const std::string& /*aInviter*/,
                                         const std::string& /*aMessage*/) {}
  virtual void didReceiveAcceptedGroupInvitation(const Group& /*aGroup*/,
                                                 const std::string& /*aInvitee*/) {}
  virtual void didReceiveDeclinedGroupInvitation(const Group& /*aGroup*/,
                                                 const std::string& /*aInvitee*/,
                                                 const std::string& /*aReason*/) {}
  virtual void didJoinedGroup(const Group& /*aGroup*/,
                              const std::string& /*aInviter*/,
                              const std::string& /*aMessage*/) {}
  // The user left the group: 0 removed by an administrator, 2 the group was
  // destroyed.
  virtual void didReceiveLeavedGroup(const Group& /*aGroup*/, int32_t /*aReason*/) {}
  virtual void didReceiveJoinGroupApplication(const Group& /*aGroup*/,
                                              const std::string& /*aApplicant*/,
                                              const std::string& /*aReason*/) {}
  virtual void didReceiveDeclinedJoinGroup(const std::string& /*aGroupId*/,
                                           const std::string& /*aReason*/) {}
  virtual void didReceiveAcceptedJoinGroup(const Group& /*aGroup*/) {}
  virtual void didUpdateGroupList(const std::vector<Group>& /*aGroupList*/) {}
};
