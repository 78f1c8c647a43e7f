/*
 * Picks a user entity out of a JSON push answer and keeps the user's list of ignored groups in
 * user defaults. The list is built by filtering an entity's keys on a fixed prefix and cutting
 * that prefix off, the reverse of what ignoreGroupKey() does; both rely on kIgnorePrefix.
 */
#include "im/client/QXPushOptions.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"

namespace {

constexpr std::string_view kIgnorePrefix = "notification_ignore_";

bool containsIgnoringCase(const std::string& text, std::string_view part) {
  // The casts are needed because std::tolower is undefined for negative values, which a plain char
  // can hold for non-ASCII bytes.
  auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                    std::tolower(static_cast<unsigned char>(b)); });
  return it != text.end();
}

}  // namespace

std::string QXPushOptions::ignoreGroupKey(const std::string& groupId) {
  return std::string(kIgnorePrefix) + groupId;
}

ns::Value QXPushOptions::lastEntityOfAnswer(const std::string& answer) {
  auto parsed = ns::JSON::parse(answer);
  if (!parsed || !parsed->isDictionary() || parsed->count() == 0)
    return ns::Value();
  const ns::Value& entities = (*parsed)["entities"];
  if (!entities.isArray() || entities.count() == 0)
    return ns::Value();
  // Returned by value, since the array belongs to the local parse result.
  return entities.at(entities.count() - 1);
}

std::string QXPushOptions::ignoredGroupIdsKey(const std::string& username) {
  return username + "_IgnoredGroupIds";
}

void QXPushOptions::setIgnoredGroupIdsWithDictionary(const ns::Value& entity,
                                                     const std::string& currentUsername) {
  if (!entity.isDictionary() || entity.count() == 0 || currentUsername.empty())
    return;
  std::string ids;
  for (const auto& [key, value] : entity.entries()) {
    // The prefix starts every such key; the id is what follows it.
    if (key.size() < kIgnorePrefix.size() || !containsIgnoringCase(key, kIgnorePrefix) ||
        !value.boolValue())
      continue;
    if (!ids.empty())
      ids += ",";
    // Cutting by length keeps the id's own case: "Notification_Ignore_Ab7" loses 20 characters and
    // gives "Ab7".
    ids += key.substr(kIgnorePrefix.size());
  }
  auto defaults = ns::UserDefaults::standard();
  if (ids.empty())
    defaults->removeObjectForKey(ignoredGroupIdsKey(currentUsername));
  else
    defaults->setString(ids, ignoredGroupIdsKey(currentUsername));
  defaults->synchronize();
}
