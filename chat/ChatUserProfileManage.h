#pragma once
// Fetches the members of a group from the app API and keeps them in user
// defaults: every member's nickname and avatar URL (ChatUserProfileEntity)
// and the whole member-list reply of the group ("userProfiles_<group id>"),
// which the member lists show. An organisation group answers "owner_list"
// and "member_list", a class group "teacher_list" and "parent_list"; a list
// that is not an array counts as empty. A failed fetch shows its text as a
// toast and changes no cache.
//
// Fetches may start on any thread; the replies, and so every cache write of
// a fetch, arrive on the main queue. Group ids only form user-defaults keys.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

class ChatUserProfileManage {
 public:
  static constexpr const char* kOrgMemberListPath = "parent/qsv/chatgroup/memberlist.vpage";
  static constexpr const char* kClassMemberListPath = "user/qsv/quillon_user_list.vpage";
  static constexpr const char* kGroupProfilesKeyPrefix = "userProfiles_";

  static std::shared_ptr<ChatUserProfileManage> shareInstance();

  // Organisation group: "owner_list", then "member_list".
  void loadRemoteOrgUserProfiles(const std::string& groupId);
  // Class group: "teacher_list", then "parent_list".
  void loadRemoteUserProfiles(const std::string& groupId);

  // The cached reply of the group; nil when none (or it does not parse).
  ns::Value getUserProfilesFromLocal(const std::string& groupId) const;
  void saveUserProfilesToLocal(const ns::Value& reply, const std::string& quillonGroupId);
  // Takes the users out of every member list of the group's cached reply
  // (owners, members, teachers, parents), once the IM service removed them:
  // the member lists read it until the group's next fetch. Their own
  // profiles stay, for the messages they wrote. Nothing is stored when none
  // of them was listed.
  void removeUsersFromLocal(const std::string& groupId, const std::vector<std::string>& usernames);
  // Stores every member entry of the first list, then of the second.
  void saveUserProfiles(const ns::Value& first, const ns::Value& parentList);
  // One entry: "quil_lon_user_id" (its decimal text when a number), "name"
  // and "img_url" ("" when missing). Entries that are not dictionaries are
  // skipped.
  void saveUserProfileToLocal(const ns::Value& member);

 private:
  void load(const std::string& path,
            const std::string& groupId,
            const char* firstKey,
            const char* secondKey);
};
