#pragma once
// Contact events for the app. Every method is optional (an empty body);
// calls arrive on the queue the delegate registered with.

#include <string>

class QXContactManagerDelegate {
 public:
  virtual ~QXContactManagerDelegate() = default;
  virtual void didReceiveAgreedFromUsername(const std::string& /*aUsername*/) {}
  virtual void didReceiveDeclinedFromUsername(const std::string& /*aUsername*/) {}
  virtual void didReceiveDeletedFromUsername(const std::string& /*aUsername*/) {}
  virtual void didReceiveAddedFromUsername(const std::string& /*aUsername*/) {}
  virtual void didReceiveFriendInvitationFromUsername(const std::string& /*aUsername*/,
                                                      const std::string& /*aMessage*/) {}
};
