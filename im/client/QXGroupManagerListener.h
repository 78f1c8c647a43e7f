#pragma once
// Carries the core's group events to the group delegates, as QXGroup objects
// and texts: an empty core group reaches the delegates as nullptr, except
// that an invitation accepted or declined for no group is not sent at all.
// A leave by removal gives reason 0, any other leave (the group destroyed)
// 2; the group list is sent also when it is empty. Its multicast exists from
// the start, so events before any registration reach nobody.

#include <memory>

#include "im/client/QXAdaptorDelegates.h"
#include "im/client/QXGroupManagerDelegate.h"
#include "im/session/QXGroupManagerListener.h"

namespace qxsdk {

class QXGroupManagerListener : public quillon::QXGroupManagerListener {
 public:
  // Leave reasons as the delegates get them.
  static constexpr int32_t kLeaveReasonKicked = 0;
  static constexpr int32_t kLeaveReasonDestroyed = 2;

  QXGroupManagerListener() : delegates_(true) {}

  void onInviteToJoinGroup(const std::string& groupId,
                           const std::string& inviter,
                           const std::string& message) override;
  void onInviteAcception(const std::shared_ptr<quillon::QXGroup>& group,
                         const std::string& invitee) override;
  void onInviteDecline(const std::shared_ptr<quillon::QXGroup>& group,
                       const std::string& invitee,
                       const std::string& reason) override;
  void onJoinedGroup(const std::shared_ptr<quillon::QXGroup>& group,
                     const std::string& inviter,
                     const std::string& message) override;
  void onLeaveGroup(const std::shared_ptr<quillon::QXGroup>& group,
                    quillon::QXGroup::QXGroupLeaveReason reason) override;
  void onApplyToJoinGroup(const std::shared_ptr<quillon::QXGroup>& group,
                          const std::string& applicant,
                          const std::string& reason) override;
  void onAcceptionFromGroup(const std::shared_ptr<quillon::QXGroup>& group) override;
  void onRejectionFromGroup(const std::string& groupId, const std::string& reason) override;
  void onUpdateMyGroupList(const GroupList& groups) override;

  // A missing queue means the main queue.
  void addDelegate(const std::weak_ptr<QXGroupManagerDelegate>& delegate,
                   std::shared_ptr<dispatch::Queue> queue) {
    delegates_.add(delegate, std::move(queue));
  }
  void removeDelegate(const QXGroupManagerDelegate* delegate) { delegates_.remove(delegate); }
  // Never null.
  std::shared_ptr<QXMulticastDelegate<QXGroupManagerDelegate>> delegates() const {
    return delegates_.delegates();
  }

 private:
  QXAdaptorDelegates<QXGroupManagerDelegate> delegates_;
};

}  // namespace qxsdk
