#pragma once
// The per-user profile cache in user defaults: one nickname ("username_<user>")
// and one avatar URL ("avatarURLPath_<user>") per IM user name, shared by
// every group that lists the user (the latest fetch wins). Each write is
// synchronised at once. The user name only forms the keys.

#include <memory>
#include <optional>
#include <string>

#include "chat/UserProfileEntity.h"

class ChatUserProfileEntity {
 public:
  static constexpr const char* kNicknameKeyPrefix = "username_";
  static constexpr const char* kAvatarKeyPrefix = "avatarURLPath_";

  // Writes both keys; a missing value removes its key.
  static void saveUserProfileWithUsername(const std::string& username,
                                          const std::optional<std::string>& forNickName,
                                          const std::optional<std::string>& avatarURLPath);
  // Always a profile: the fields are nullopt for a user never stored.
  static std::shared_ptr<UserProfileEntity> getUserProfileWithUsername(const std::string& username);
  static void removeUserProfileWithUsername(const std::string& username);
};
