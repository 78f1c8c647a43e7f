/*
 * Turns a group's member-list reply into two caches and one notification. The reply of a fetch
 * first goes entry by entry into the profile store, then as a whole, as JSON text, under the
 * group's key; last the user names are posted so that open chat screens can redraw. Reading and
 * trimming work on the stored text alone and send no request. The two public loaders differ only
 * in the path and the list keys they hand to load.
 */
#include "chat/ChatUserProfileManage.h"

#include <algorithm>

#include "app/AppConfig.h"
#include "app/GlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "chat/ChatNotifications.h"
#include "chat/ChatUserProfileEntity.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "kit/Additions/NotificationAdditions.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"

namespace {

// The entries of a member list; anything but an array has none.
const ns::Value& membersOf(const ns::Value& list) {
  // The result refers either to the argument or to this one shared empty array, so the argument
  // has to outlive its use.
  static const ns::Value kNone = ns::Value::array();
  return list.isArray() ? list : kNone;
}

// The user names of the members of both lists, as their profiles are keyed.
ns::Value userNames(const ns::Value& first, const ns::Value& second) {
  ns::Value names = ns::Value::array();
  for (const ns::Value* list : {&first, &second}) {
    const ns::Value& members = membersOf(*list);
    for (size_t i = 0; i < members.count(); ++i)
      if (members.at(i).isDictionary())
        names.push(ov::dict::objectForNULLKey(members.at(i), "quil_lon_user_id").description());
  }
  return names;
}

}  // namespace

std::shared_ptr<ChatUserProfileManage> ChatUserProfileManage::shareInstance() {
  static const auto instance = std::make_shared<ChatUserProfileManage>();
  return instance;
}

void ChatUserProfileManage::loadRemoteOrgUserProfiles(const std::string& groupId) {
  load(kOrgMemberListPath, groupId, "owner_list", "member_list");
}

void ChatUserProfileManage::loadRemoteUserProfiles(const std::string& groupId) {
  load(kClassMemberListPath, groupId, "teacher_list", "parent_list");
}

// The two keys are captured as bare pointers and read when the reply arrives, so callers must pass
// text that lives that long, as the string literals above do.
void ChatUserProfileManage::load(const std::string& path,
                                 const std::string& groupId,
                                 const char* firstKey,
                                 const char* secondKey) {
  // The class has no enable_shared_from_this, so the weak handle comes from shareInstance, and the
  // reply is saved through that instance.
  std::weak_ptr<ChatUserProfileManage> weak = shareInstance();
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(path), ns::Value::dict({{"quil_lon_group_id", groupId}}),
      [weak, groupId, firstKey, secondKey](const ns::Value& reply) {
        auto self = weak.lock();
        if (!self)
          return;
        const ns::Value& first = ov::dict::objectForNULLKey(reply, firstKey);
        const ns::Value& second = ov::dict::objectForNULLKey(reply, secondKey);
        // The profiles are stored before the post below because a receiver looks them up in the
        // store; told earlier, it could redraw its rows with the old names.
        self->saveUserProfiles(first, second);
        self->saveUserProfilesToLocal(reply, groupId);
        // Rows drawn before the profiles were there show them now.
        ov::postNotification(kChatUserProfilesSavedNotification, userNames(first, second));
      },
      [](const std::string& message) { GlobalUtils::showMessage(message); });
}

ns::Value ChatUserProfileManage::getUserProfilesFromLocal(const std::string& groupId) const {
  const auto text = ns::UserDefaults::standard()->stringForKey(kGroupProfilesKeyPrefix + groupId);
  if (!text)
    return ns::Value();
  auto parsed = ns::JSON::parse(*text);
  return parsed.ok() && parsed.value().isDictionary() ? parsed.value() : ns::Value();
}

void ChatUserProfileManage::saveUserProfilesToLocal(const ns::Value& reply,
                                                    const std::string& quillonGroupId) {
  // A reply that cannot be written as JSON leaves the group's earlier text in place.
  auto text = ns::JSON::write(reply);
  if (!text.ok())
    return;
  auto defaults = ns::UserDefaults::standard();
  defaults->setString(text.value(), kGroupProfilesKeyPrefix + quillonGroupId);
  defaults->synchronize();
}

void ChatUserProfileManage::removeUsersFromLocal(const std::string& groupId,
                                                 const std::vector<std::string>& usernames) {
  if (usernames.empty())
    return;
  ns::Value reply = getUserProfilesFromLocal(groupId);
  if (!reply.isDictionary())
    return;
  const auto removed = [&](const ns::Value& member) {
    if (!member.isDictionary())
      return false;
    const std::string name = ov::dict::objectForNULLKey(member, "quil_lon_user_id").description();
    return std::find(usernames.begin(), usernames.end(), name) != usernames.end();
  };
  bool changed = false;
  for (const char* key : {"owner_list", "member_list", "teacher_list", "parent_list"}) {
    ns::Value* list = reply.find(key);
    if (!list || !list->isArray())
      continue;
    // Walks from the back because a removal moves the later entries down by one: with 3 entries i
    // is 2, 1, 0, and removing entry 1 leaves entry 0 where it was. For an empty list the test
    // fails at once.
    for (size_t i = list->count(); i-- > 0;) {
      if (removed(list->at(i))) {
        list->removeAt(i);
        changed = true;
      }
    }
  }
  if (changed)
    saveUserProfilesToLocal(reply, groupId);
}

// A user found in both lists ends with the second list's name and avatar, since the later write
// replaces the earlier one.
void ChatUserProfileManage::saveUserProfiles(const ns::Value& first, const ns::Value& parentList) {
  for (const ns::Value* list : {&first, &parentList}) {
    const ns::Value& members = membersOf(*list);
    for (size_t i = 0; i < members.count(); ++i)
      saveUserProfileToLocal(members.at(i));
  }
}

void ChatUserProfileManage::saveUserProfileToLocal(const ns::Value& member) {
  if (!member.isDictionary())
    return;
  ChatUserProfileEntity::saveUserProfileWithUsername(
      ov::dict::objectForNULLKey(member, "quil_lon_user_id").description(),
      ov::dict::objectForNULLKey(member, "name").description(),
      ov::dict::objectForNULLKey(member, "img_url").description());
}
