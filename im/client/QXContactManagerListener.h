#pragma once
// Carries the core's contact events to the contact delegates, one delegate
// call per event, user names and reasons as they came. Events before the
// first registration reach nobody (there is no multicast until then).

#include <memory>
#include <string>

#include "im/client/QXAdaptorDelegates.h"
#include "im/client/QXContactManagerDelegate.h"
#include "im/groups/QXContactManagerInterface.h"

namespace qxsdk {

class QXContactManagerListener : public quillon::QXContactListener {
 public:
  void onContactAdded(const std::string& userName) override;
  void onContactDeleted(const std::string& userName) override;
  void onContactInvited(const std::string& userName, const std::string& reason) override;
  void onContactAgreed(const std::string& userName) override;
  void onContactRefused(const std::string& userName) override;

  // A missing queue means the main queue.
  virtual void addDelegate(const std::weak_ptr<QXContactManagerDelegate>& delegate,
                           std::shared_ptr<dispatch::Queue> queue);
  virtual void removeDelegate(const QXContactManagerDelegate* delegate);

  // The multicast, or nullptr before the first registration.
  std::shared_ptr<QXMulticastDelegate<QXContactManagerDelegate>> delegates() const {
    return delegates_.delegates();
  }

 private:
  QXAdaptorDelegates<QXContactManagerDelegate> delegates_;
};

}  // namespace qxsdk
