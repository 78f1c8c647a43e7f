/*
 * Turns the core's contact callbacks into delegate calls. Each callback names one delegate method
 * by member pointer and passes it, with its texts converted by QXStringUtil, to the multicast in
 * `delegates_`. addDelegate and removeDelegate change that same holder, so they decide whom the
 * callbacks reach.
 */
#include "im/client/QXContactManagerListener.h"

#include "im/client/QXStringUtil.h"

namespace qxsdk {

void QXContactManagerListener::onContactAdded(const std::string& userName) {
  delegates_.invoke(&QXContactManagerDelegate::didReceiveAddedFromUsername,
                    QXStringUtil::stdToNSString(userName));
}

void QXContactManagerListener::onContactDeleted(const std::string& userName) {
  delegates_.invoke(&QXContactManagerDelegate::didReceiveDeletedFromUsername,
                    QXStringUtil::stdToNSString(userName));
}

void QXContactManagerListener::onContactInvited(const std::string& userName,
                                                const std::string& reason) {
  delegates_.invoke(&QXContactManagerDelegate::didReceiveFriendInvitationFromUsername,
                    QXStringUtil::stdToNSString(userName), QXStringUtil::stdToNSString(reason));
}

void QXContactManagerListener::onContactAgreed(const std::string& userName) {
  delegates_.invoke(&QXContactManagerDelegate::didReceiveAgreedFromUsername,
                    QXStringUtil::stdToNSString(userName));
}

// The core's "refused" is the delegates' "declined"; this pairing exists only in the member
// pointer. The added, deleted, agreed and declined methods share one signature, so a mixed-up
// pointer would still compile and report the wrong event.
void QXContactManagerListener::onContactRefused(const std::string& userName) {
  delegates_.invoke(&QXContactManagerDelegate::didReceiveDeclinedFromUsername,
                    QXStringUtil::stdToNSString(userName));
}

void QXContactManagerListener::addDelegate(const std::weak_ptr<QXContactManagerDelegate>& delegate,
                                           std::shared_ptr<dispatch::Queue> queue) {
  delegates_.add(delegate, std::move(queue));
}

void QXContactManagerListener::removeDelegate(const QXContactManagerDelegate* delegate) {
  delegates_.remove(delegate);
}

}  // namespace qxsdk
