#pragma once
// The app API's chat replies: the parent's IM account and the top notices of
// the class groups from the IM demo data; the member lists, the blocked
// check and the parent's organisation groups from what the IM service's
// model holds now (joins, leaves and removals show). An unknown group id
// answers "群组不存在".

#include <string>

#include <rapidjson/document.h>

namespace sandbox {

class DemoData;
class ImModel;

namespace chat {

// "teacher_list" (the demo teachers among the members) and "parent_list"
// (everyone else); each entry {"quil_lon_user_id", "name" (the nickname),
// "img_url" ("${web}images/<user>.png")}.
// The app's 3DES key and IV of IM passwords (the app's defaults).
inline constexpr const char* kImPasswordKey = "Kp4Wzm8#TqLr7Vx#Bn3CdfGh";
inline constexpr const char* kImPasswordIv = "@Xm4PqT9";
// `text` enciphered as the app API hands IM passwords out: 3DES-CBC with
// PKCS#7 padding under the key and IV above, standard Base64.
std::string encipherImPassword(const std::string& text);
// "quil_lon_user_id" and "quil_lon_user_pwd": the demo parent's IM user name
// and its password enciphered.
std::string imAccount(const DemoData& data);
std::string classMembers(const DemoData& data, const ImModel& im, const std::string& groupId);
// "owner_list" (the owner) and "member_list" (the other members).
std::string orgMembers(const DemoData& data, const ImModel& im, const std::string& groupId);
// The public-group join's blocked check: "blocked" when the user is among
// the group's bans; result "400" with "群组不存在" for an unknown group.
std::string blockedCheck(const ImModel& im, const std::string& user, const std::string& groupId);
// The join notice: success for a group the IM service knows.
std::string joinNotice(const ImModel& im, const std::string& groupId);
// "top_notice_list" and "today_dynamic_count" of "top_notices" for a class
// group (none for other groups) and "student_id_dynamic": the linked child
// in the group's class, else `sid`.
std::string topNotices(const DemoData& data, const std::string& groupId, const std::string& sid);

// The messages tab's lists, from "messagesTab" of the app API data and the
// IM demo groups. Group entries carry "quil_lon_group_id", "_name", "_ico"
// ("${web}images/group_<id>.png"), "_ext_info" and "_ext_info_is_new" (from
// "group_info"), "_open_available" and "_send_available" (true).
//
// "ext_tab_latest_count": the demo counts when `time` holds no number (the
// first request), else none (nothing new since then).
std::string extTabCounts(const DemoData& data, const std::string& time);
// "ext_tab_list": the demo extra tabs.
std::string extTabs(const DemoData& data);
// "quil_lon_group_list": the class groups of the children's classes
// ("clazz_id" of each of `students`), in child order, each group once (two
// children in one class share its group); "student_had_clazz":
// some child is in a class with a group; "quil_lon_group_list_show" true.
std::string classGroups(const DemoData& data, const rapidjson::Value& students);
// "quil_lon_group_list": the demo organisation groups the IM user is a
// member of now.
std::string orgGroups(const DemoData& data, const ImModel& im, const std::string& imUser);
// The demo parent's IM user name ("" when there is none).
std::string parentImUser(const DemoData& data);

}  // namespace chat
}  // namespace sandbox
