#pragma once
// The logged-in user's push display settings, as the server keeps them in
// the user's entity; the client fetches and sends them. Fields are -1 (and
// the nickname "") until an entity is applied or the app sets them.

#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

class QXPushOptions {
 public:
  // Values of noDisturbStatus.
  enum NoDisturbStatus : int32_t {
    kNoDisturbUnset = -1,
    kNoDisturbAllDay = 0,  // hours 0 to 24
    kNoDisturbHours = 1,   // from the start hour to the end hour
    kNoDisturbOff = 2,
  };

  std::string nickname;
  int32_t displayStyle = -1;
  int32_t noDisturbStatus = kNoDisturbUnset;
  int64_t noDisturbingStartH = -1;
  int64_t noDisturbingEndH = -1;

  // The user entity's key that ignores a group's pushes
  // ("notification_ignore_<group id>").
  static std::string ignoreGroupKey(const std::string& groupId);
  // The last member of the "entities" array of a push answer (a JSON
  // object); nil when the answer is not a non-empty object or has no
  // entities.
  static ns::Value lastEntityOfAnswer(const std::string& answer);
  // The user-defaults key of a user's ignored groups ("<user>_IgnoredGroupIds").
  static std::string ignoredGroupIdsKey(const std::string& username);
  // Stores the ids of the groups an entity ignores ("notification_ignore_"
  // keys, any case, whose value is true) joined by "," under the user's key,
  // or removes the key when there are none. Nothing happens when the entity
  // or the user name is empty.
  static void setIgnoredGroupIdsWithDictionary(const ns::Value& entity,
                                               const std::string& currentUsername);
};
