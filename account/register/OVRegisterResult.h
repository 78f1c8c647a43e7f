#pragma once
// What the registration hands to the host when it ends. The password is
// kept for the host's sign-in and never appears in description().

#include <string>

class OVRegisterResult {
 public:
  std::string userId;
  std::string userMobile;
  std::string password;
  std::string sessionKey;
  bool isBindedParent = false;
  bool hasClazz = false;

  // For logs: every field but the password and the session key.
  std::string description() const;
};
