#pragma once
// A chat member's profile as the chat screens show it: the IM user name with
// the nickname and avatar URL the app API listed for it. nullopt: nothing is
// stored for that user.

#include <optional>
#include <string>

struct UserProfileEntity {
  std::string username;
  std::optional<std::string> nickname;
  std::optional<std::string> imageUrl;
};
