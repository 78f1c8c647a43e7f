/*
 * Keeps one nickname and one avatar URL for a user in the standard user defaults and reads them
 * back as a new profile object. Saving, reading and removing build their two keys in the same way,
 * so a change to the keys has to be made in all three.
 */
#include "chat/ChatUserProfileEntity.h"

#include "platform/foundation/UserDefaults.h"

namespace {

// Tells "" from no value: an empty text is stored and read back as "", while nullopt removes the
// key and reads back as nullopt.
void store(ns::UserDefaults& defaults,
           const std::string& key,
           const std::optional<std::string>& value) {
  if (value)
    defaults.setString(*value, key);
  else
    defaults.removeObjectForKey(key);
}

}  // namespace

void ChatUserProfileEntity::saveUserProfileWithUsername(
    const std::string& username,
    const std::optional<std::string>& forNickName,
    const std::optional<std::string>& avatarURLPath) {
  auto defaults = ns::UserDefaults::standard();
  store(*defaults, kNicknameKeyPrefix + username, forNickName);
  store(*defaults, kAvatarKeyPrefix + username, avatarURLPath);
  defaults->synchronize();
}

std::shared_ptr<UserProfileEntity> ChatUserProfileEntity::getUserProfileWithUsername(
    const std::string& username) {
  auto defaults = ns::UserDefaults::standard();
  auto profile = std::make_shared<UserProfileEntity>();
  profile->username = username;
  profile->nickname = defaults->stringForKey(kNicknameKeyPrefix + username);
  profile->imageUrl = defaults->stringForKey(kAvatarKeyPrefix + username);
  return profile;
}

void ChatUserProfileEntity::removeUserProfileWithUsername(const std::string& username) {
  auto defaults = ns::UserDefaults::standard();
  defaults->removeObjectForKey(kNicknameKeyPrefix + username);
  defaults->removeObjectForKey(kAvatarKeyPrefix + username);
  defaults->synchronize();
}
