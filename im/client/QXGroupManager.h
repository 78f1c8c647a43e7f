#pragma once
// The app-facing group manager. At this stage it keeps the group delegates
// and hands them the events it is told of; the group operations arrive with
// the group interface proper.

#include <cstdint>
#include <memory>

#include "im/client/QXGroup.h"
#include "im/client/QXGroupManagerDelegate.h"
#include "im/client/QXManager.h"
#include "im/client/QXMulticastDelegate.h"

class QXGroupManager : public QXManager {
 public:
  using QXManager::QXManager;

  // A freed delegate is ignored; a missing queue means the main queue.
  void addDelegate(const std::weak_ptr<QXGroupManagerDelegate>& delegate,
                   std::shared_ptr<dispatch::Queue> delegateQueue);
  void removeDelegate(const QXGroupManagerDelegate* delegate);
  // The multicast the delegates are in (never null).
  const std::shared_ptr<QXMulticastDelegate<QXGroupManagerDelegate>>& delegates() const {
    return delegates_;
  }
  uint64_t delegateCount() const { return delegates_->count(); }
  // Tells the delegates that the user is out of the group.
  void notifyLeavedGroup(const std::shared_ptr<QXGroup>& group, int32_t reason);

 private:
  std::shared_ptr<QXMulticastDelegate<QXGroupManagerDelegate>> delegates_ =
      std::make_shared<QXMulticastDelegate<QXGroupManagerDelegate>>();
};
