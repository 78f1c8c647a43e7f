#pragma once
// The app API's chat replies, read from the IM demo data: the member lists of
// the demo groups and the top notices of the class groups. An unknown group
// id answers "群组不存在".

#include <string>

namespace sandbox {

class DemoData;

namespace chat {

// "teacher_list" (the demo teachers among the members) and "parent_list"
// (everyone else); each entry {"quil_lon_user_id", "name" (the nickname),
// "img_url" ("${web}images/<user>.png")}.
std::string classMembers(const DemoData& data, const std::string& groupId);
// "owner_list" (the owner) and "member_list" (the other members).
std::string orgMembers(const DemoData& data, const std::string& groupId);
// "top_notice_list" and "today_dynamic_count" of "top_notices" for a class
// group (none for other groups) and "student_id_dynamic": the linked child
// in the group's class, else `sid`.
std::string topNotices(const DemoData& data, const std::string& groupId, const std::string& sid);

}  // namespace chat
}  // namespace sandbox
