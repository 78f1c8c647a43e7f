/*
 * Turns each core callback into one call on the delegates: strings go through `text`, groups
 * through the `QXGroup` wrappers, and `delegates_.invoke` gets the matching delegate method.
 * Nothing is remembered between events. Arguments are converted once, on the thread the core calls
 * from, so the delegates of one event share a single wrapper.
 */
#include "im/client/QXGroupManagerListener.h"

#include "im/client/QXGroup.h"
#include "im/client/QXStringUtil.h"

namespace qxsdk {

namespace {

std::string text(const std::string& core) {
  return QXStringUtil::stdToNSString(core);
}

}  // namespace

void QXGroupManagerListener::onInviteToJoinGroup(const std::string& groupId,
                                                 const std::string& inviter,
                                                 const std::string& message) {
  delegates_.invoke(&QXGroupManagerDelegate::didReceiveGroupInvitation, text(groupId),
                    text(inviter), text(message));
}

void QXGroupManagerListener::onInviteAcception(const std::shared_ptr<quillon::QXGroup>& group,
                                               const std::string& invitee) {
  // Without this return the delegates would get `nullptr` for the group, as they can from the
  // handlers below that have no such check.
  if (!group)
    return;
  delegates_.invoke(&QXGroupManagerDelegate::didReceiveAcceptedGroupInvitation,
                    QXGroup::groupWithCoreImpl(group), text(invitee));
}

void QXGroupManagerListener::onInviteDecline(const std::shared_ptr<quillon::QXGroup>& group,
                                             const std::string& invitee,
                                             const std::string& reason) {
  // The same guard as for an accepted invitation; keep the two alike.
  if (!group)
    return;
  delegates_.invoke(&QXGroupManagerDelegate::didReceiveDeclinedGroupInvitation,
                    QXGroup::groupWithCoreImpl(group), text(invitee), text(reason));
}

// Passes an empty group on, so delegates have to test the group before using it.
void QXGroupManagerListener::onJoinedGroup(const std::shared_ptr<quillon::QXGroup>& group,
                                           const std::string& inviter,
                                           const std::string& message) {
  delegates_.invoke(&QXGroupManagerDelegate::didJoinedGroup, QXGroup::groupWithCoreImpl(group),
                    text(inviter), text(message));
}

// Only `BE_KICKED` is compared: it gives 0, and any other value gives 2. A reason added to the
// core's enum would thus be reported as a destroyed group until it gets its own case here.
void QXGroupManagerListener::onLeaveGroup(const std::shared_ptr<quillon::QXGroup>& group,
                                          quillon::QXGroup::QXGroupLeaveReason reason) {
  delegates_.invoke(
      &QXGroupManagerDelegate::didReceiveLeavedGroup, QXGroup::groupWithCoreImpl(group),
      reason == quillon::QXGroup::BE_KICKED ? kLeaveReasonKicked : kLeaveReasonDestroyed);
}

void QXGroupManagerListener::onApplyToJoinGroup(const std::shared_ptr<quillon::QXGroup>& group,
                                                const std::string& applicant,
                                                const std::string& reason) {
  delegates_.invoke(&QXGroupManagerDelegate::didReceiveJoinGroupApplication,
                    QXGroup::groupWithCoreImpl(group), text(applicant), text(reason));
}

void QXGroupManagerListener::onAcceptionFromGroup(const std::shared_ptr<quillon::QXGroup>& group) {
  delegates_.invoke(&QXGroupManagerDelegate::didReceiveAcceptedJoinGroup,
                    QXGroup::groupWithCoreImpl(group));
}

// The core supplies only an id here, so there is no group to wrap, unlike for an accepted
// application.
void QXGroupManagerListener::onRejectionFromGroup(const std::string& groupId,
                                                  const std::string& reason) {
  delegates_.invoke(&QXGroupManagerDelegate::didReceiveDeclinedJoinGroup, text(groupId),
                    text(reason));
}

// Sends the list as it comes, without comparing it to an earlier one, so an unchanged list is
// announced again.
void QXGroupManagerListener::onUpdateMyGroupList(const GroupList& groups) {
  delegates_.invoke(&QXGroupManagerDelegate::didUpdateGroupList,
                    QXGroup::groupsWithCoreImpls(groups));
}

}  // namespace qxsdk
