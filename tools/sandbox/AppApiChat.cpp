/*
 * Builds the JSON replies about chat accounts, groups, members and notices from two sources: the
 * fixed demo data and the IM model, which holds the groups as they stand now. Member lists, ban
 * checks and organization groups ask the model, so they follow changes made while the sandbox
 * runs; class groups, notices and tabs come from the demo data alone. Each reply is a RapidJSON
 * document of its own, and whatever goes into it is copied or allocated with that document's
 * allocator before it is written out as text.
 */
#include "tools/sandbox/AppApiChat.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "tools/sandbox/ApiReplies.h"
#include "tools/sandbox/DemoData.h"
#include "tools/sandbox/ImModel.h"
#include "tools/sandbox/Json.h"

namespace sandbox::chat {

// Encrypts with triple DES in CBC mode, which reads 24 key bytes and 8 IV bytes, and returns the
// result as base64 on one line. An empty text still gives a full block of padding, hence 12 base64
// characters, so an empty result means that OpenSSL failed.
std::string encipherImPassword(const std::string& text) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  // Padding adds 1 to 8 bytes, so 16 spare bytes are enough: a text of 10 bytes becomes 16.
  std::string sealed(text.size() + 16, '\0');
  int n = 0, tail = 0;
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr,
                         reinterpret_cast<const unsigned char*>(kImPasswordKey),
                         reinterpret_cast<const unsigned char*>(kImPasswordIv)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out, &n, reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out + n, &tail) != 1)
    return "";
  // The update and the final step each report their own count; their sum is the real length, and
  // the spare bytes must not reach the encoder.
  sealed.resize(static_cast<size_t>(n + tail));
  // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock
  // appends: 16 bytes need 4 * 6 + 1 = 25. The returned count leaves the NUL out, so the resize
  // below drops it.
  std::string base64(4 * ((sealed.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                      reinterpret_cast<const unsigned char*>(sealed.data()),
                                      static_cast<int>(sealed.size()));
  base64.resize(static_cast<size_t>(written));
  return base64;
}

namespace {

using rapidjson::Document;
using rapidjson::Value;

constexpr const char* kNoSuchGroup = "群组不存在";

// The demo group with this id, else null.
const Value* findGroup(const Document& im, const std::string& id) {
  // The pointer returned points into the demo document and holds only as long as that document is
  // unchanged. An empty id matches nothing, even if some group has no id.
  auto groups = im.FindMember("groups");
  if (id.empty() || groups == im.MemberEnd() || !groups->value.IsArray())
    return nullptr;
  for (const auto& g : groups->value.GetArray())
    if (g.IsObject() && json::text(g, "id") == id)
      return &g;
  return nullptr;
}

// The group's members as the IM service holds them now, owner first.
std::vector<std::string> membersOf(const ImGroup& group) {
  std::vector<std::string> out;
  // An owner who is no longer a member is left out. With owner b and members a, b, c the result is
  // b, a, c; the loop skips the owner so that b is not listed twice.
  if (!group.owner.empty() && group.hasMember(group.owner))
    out.push_back(group.owner);
  for (const std::string& user : group.members)
    if (user != group.owner)
      out.push_back(user);
  return out;
}

// Membership of the teachers list in the demo data is the only test; whoever is not found there
// counts as a parent in classMembers.
bool isTeacher(const Document& im, const std::string& user) {
  auto teachers = im.FindMember("teachers");
  if (teachers == im.MemberEnd() || !teachers->value.IsArray())
    return false;
  for (const auto& t : teachers->value.GetArray())
    if (json::text(t, "user") == user)
      return true;
  return false;
}

// {"quil_lon_user_id", "name", "img_url"} of an IM demo user.
Value memberEntry(const Document& im, const std::string& user, Document::AllocatorType& a) {
  // The user id stands in for the name until a nickname is found. Teachers are looked at after the
  // parent, so a nickname there replaces one already taken.
  std::string name = user;
  auto nicknameIn = [&](const Value& u) {
    if (json::text(u, "user") == user && u.HasMember("nickname"))
      name = json::text(u, "nickname");
  };
  if (auto p = im.FindMember("parent"); p != im.MemberEnd() && p->value.IsObject())
    nicknameIn(p->value);
  if (auto t = im.FindMember("teachers"); t != im.MemberEnd() && t->value.IsArray())
    for (const auto& u : t->value.GetArray())
      nicknameIn(u);
  Value entry(rapidjson::kObjectType);
  // Passing the allocator makes RapidJSON copy the characters; without it the entry would point
  // into strings that end with this function.
  entry.AddMember("quil_lon_user_id", Value(user.c_str(), a), a);
  entry.AddMember("name", Value(name.c_str(), a), a);
  const std::string image = "${web}images/" + user + ".png";
  entry.AddMember("img_url", Value(image.c_str(), a), a);
  return entry;
}

// A success reply with two member lists split by `inFirst`.
template <class Pred>
std::string memberReply(const Document& im,
                        const ImGroup& group,
                        const char* firstKey,
                        const char* secondKey,
                        Pred inFirst) {
  Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  doc.AddMember("result", "success", a);
  Value first(rapidjson::kArrayType), second(rapidjson::kArrayType);
  // The conditional yields a reference to one of the two arrays, so each member lands in exactly
  // one list and the owner-first order is kept within both.
  for (const std::string& user : membersOf(group))
    (inFirst(user) ? first : second).PushBack(memberEntry(im, user, a), a);
  // AddMember moves the array into the document and leaves the local value null, so both lists
  // have to be complete by now.
  doc.AddMember(Value(firstKey, a), first, a);
  doc.AddMember(Value(secondKey, a), second, a);
  return json::write(doc);
}

}  // namespace

// Who is in the group comes from the model, who is a teacher from the demo data. An empty or
// unknown id gives the error reply.
std::string classMembers(const DemoData& data, const ImModel& model, const std::string& groupId) {
  const Document& im = data.im();
  const std::optional<ImGroup> group = groupId.empty() ? std::nullopt : model.group(groupId);
  if (!group)
    return api::error(kNoSuchGroup);
  return memberReply(im, *group, "teacher_list", "parent_list",
                     [&](const std::string& user) { return isTeacher(im, user); });
}

// The owner list holds one entry at most, and none when the owner has left the group; everyone
// else goes to the member list.
std::string orgMembers(const DemoData& data, const ImModel& model, const std::string& groupId) {
  const std::optional<ImGroup> group = groupId.empty() ? std::nullopt : model.group(groupId);
  if (!group)
    return api::error(kNoSuchGroup);
  return memberReply(data.im(), *group, "owner_list", "member_list",
                     [&](const std::string& user) { return user == group->owner; });
}

// An unknown group answers with result "400" here, not with the "error" that api::error gives in
// the other replies.
std::string blockedCheck(const ImModel& model, const std::string& user, const std::string& groupId) {
  const std::optional<ImGroup> group = groupId.empty() ? std::nullopt : model.group(groupId);
  if (!group)
    return R"({"result":"400","message":")" + std::string(kNoSuchGroup) + R"("})";
  const bool banned = std::find(group->bans.begin(), group->bans.end(), user) != group->bans.end();
  return std::string(R"({"result":"success","blocked":)") + (banned ? "true" : "false") + "}";
}

// Only checks that the model has the group; nothing is recorded, as the model is const.
std::string joinNotice(const ImModel& model, const std::string& groupId) {
  return !groupId.empty() && model.group(groupId) ? R"({"result":"success"})"
                                                  : api::error(kNoSuchGroup);
}

std::string topNotices(const DemoData& data, const std::string& groupId, const std::string& sid) {
  const Document& im = data.im();
  const Value* group = findGroup(im, groupId);
  if (!group)
    return api::error(kNoSuchGroup);
  // Zero stands for a group without a class: it gets no notices, a count of 0 and the pupil id
  // from the request.
  const long long clazz = json::integer(*group, "clazz_id");
  // The request's pupil is only the fallback: a child in the group's class replaces it. With sid
  // "12", a group of class 3 and child 11 in class 3, the reply names 11. If several children
  // share the class, the last one is taken.
  long long pupil = std::atoll(sid.c_str());
  const auto& fam = data.family();
  if (auto s = fam.FindMember("students"); clazz != 0 && s != fam.MemberEnd() && s->value.IsArray())
    for (const auto& child : s->value.GetArray())
      if (json::integer(child, "clazz_id") == clazz)
        pupil = json::integer(child, "student_id");

  Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  doc.AddMember("result", "success", a);
  Value list(rapidjson::kArrayType);
  long long today = 0;
  auto notices = im.FindMember("top_notices");
  if (clazz != 0 && notices != im.MemberEnd() && notices->value.IsObject()) {
    today = json::integer(notices->value, "today_dynamic_count");
    // A deep copy into the reply's allocator, since the demo data is const and must keep its list.
    if (auto l = notices->value.FindMember("list"); l != notices->value.MemberEnd())
      list.CopyFrom(l->value, a);
  }
  doc.AddMember("top_notice_list", list, a);
  // RapidJSON takes int64_t; where long long is a different type, passing it directly would be
  // ambiguous.
  doc.AddMember("student_id_dynamic", static_cast<int64_t>(pupil), a);
  doc.AddMember("today_dynamic_count", static_cast<int64_t>(today), a);
  return json::write(doc);
}

}  // namespace sandbox::chat

namespace sandbox::chat {

std::string imAccount(const DemoData& data) {
  const auto& im = data.im();
  auto parent = im.FindMember("parent");
  if (parent == im.MemberEnd() || !parent->value.IsObject())
    return api::error("没有聊天账号");
  Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  doc.AddMember("result", "success", a);
  const std::string user = json::text(parent->value, "user");
  // The password goes out enciphered, not as the plain text held in the demo data.
  const std::string password = encipherImPassword(json::text(parent->value, "password"));
  doc.AddMember("quil_lon_user_id", Value(user.c_str(), a), a);
  doc.AddMember("quil_lon_user_pwd", Value(password.c_str(), a), a);
  return json::write(doc);
}

}  // namespace sandbox::chat

namespace sandbox::chat {

namespace {

// "messagesTab" of the app API data (null when missing).
const Value* messagesTab(const DemoData& data) {
  const auto& api = data.appApi();
  auto tab = api.FindMember("messagesTab");
  // A value that is not an object counts as missing too, so callers may search the result without
  // checking its type.
  return tab != api.MemberEnd() && tab->value.IsObject() ? &tab->value : nullptr;
}

// A success reply with the array `key` copied from "messagesTab" (empty when
// missing).
std::string tabListReply(const DemoData& data, const char* sourceKey, const char* replyKey) {
  // The two keys may differ: extTabs reads "ext_tabs" and replies with "ext_tab_list". A missing
  // or non-array source still gives a success reply with an empty list.
  Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  doc.AddMember("result", "success", a);
  Value list(rapidjson::kArrayType);
  if (const Value* tab = messagesTab(data))
    if (auto it = tab->FindMember(sourceKey); it != tab->MemberEnd() && it->value.IsArray())
      list.CopyFrom(it->value, a);
  // The key arrives as a pointer, not a literal, so it is copied into the document.
  doc.AddMember(Value(replyKey, a), list, a);
  return json::write(doc);
}

// The list entry of a demo group.
Value groupEntry(const DemoData& data, const Value& group, Document::AllocatorType& a) {
  const std::string id = json::text(group, "id");
  std::string info;
  bool isNew = false;
  if (const Value* tab = messagesTab(data))
    if (auto infos = tab->FindMember("group_info");
        infos != tab->MemberEnd() && infos->value.IsObject())
      if (auto it = infos->value.FindMember(id.c_str());
          it != infos->value.MemberEnd() && it->value.IsObject()) {
        info = json::text(it->value, "ext_info");
        // Only a JSON true counts; a number or a string leaves the flag false. HasMember comes
        // first because operator[] must not be used on an absent key.
        isNew = it->value.HasMember("is_new") && it->value["is_new"].IsBool() &&
                it->value["is_new"].GetBool();
      }
  Value entry(rapidjson::kObjectType);
  entry.AddMember("quil_lon_group_id", Value(id.c_str(), a), a);
  // The temporary string lives until the end of this statement, long enough for the allocator to
  // copy it.
  entry.AddMember("quil_lon_group_name", Value(json::text(group, "name").c_str(), a), a);
  const std::string icon = "${web}images/group_" + id + ".png";
  entry.AddMember("quil_lon_group_ico", Value(icon.c_str(), a), a);
  entry.AddMember("quil_lon_group_ext_info", Value(info.c_str(), a), a);
  entry.AddMember("quil_lon_group_ext_info_is_new", isNew, a);
  entry.AddMember("quil_lon_group_open_available", true, a);
  entry.AddMember("quil_lon_group_send_available", true, a);
  return entry;
}

// Up to 18 digits, so that the number would fit a signed 64-bit integer. Empty text, signs and
// spaces are refused.
bool isDigits(const std::string& text) {
  return !text.empty() && text.size() <= 18 &&
         std::all_of(text.begin(), text.end(), [](unsigned char ch) { return std::isdigit(ch); });
}

}  // namespace

// Any numeric time gets an empty list, whatever its value; an empty or non-numeric one gets the
// full list from the demo data.
std::string extTabCounts(const DemoData& data, const std::string& time) {
  if (isDigits(time))
    return R"({"result":"success","ext_tab_latest_count":[]})";
  return tabListReply(data, "ext_tab_latest_count", "ext_tab_latest_count");
}

std::string extTabs(const DemoData& data) {
  return tabListReply(data, "ext_tabs", "ext_tab_list");
}

std::string classGroups(const DemoData& data, const Value& students) {
  const Document& im = data.im();
  Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  doc.AddMember("result", "success", a);
  Value list(rapidjson::kArrayType);
  auto groups = im.FindMember("groups");
  // Children in one class share its group: it is listed once.
  std::set<long long> listed;
  if (students.IsArray() && groups != im.MemberEnd() && groups->value.IsArray())
    for (const auto& child : students.GetArray()) {
      // Children without a class are skipped, and insert reports false for a class already seen:
      // classes 3, 0, 3, 5 list the groups of 3 and then of 5.
      const long long clazz = json::integer(child, "clazz_id");
      if (clazz == 0 || !listed.insert(clazz).second)
        continue;
      for (const auto& g : groups->value.GetArray())
        if (g.IsObject() && json::integer(g, "clazz_id") == clazz)
          list.PushBack(groupEntry(data, g, a), a);
    }
  // Read before AddMember moves the list away and leaves it null. It is false also when the
  // children have classes but no group matches them.
  const bool hadClass = !list.Empty();
  doc.AddMember("quil_lon_group_list", list, a);
  doc.AddMember("student_had_clazz", hadClass, a);
  doc.AddMember("quil_lon_group_list_show", true, a);
  return json::write(doc);
}

std::string orgGroups(const DemoData& data, const ImModel& model, const std::string& imUser) {
  const Document& im = data.im();
  Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  doc.AddMember("result", "success", a);
  Value list(rapidjson::kArrayType);
  auto groups = im.FindMember("groups");
  if (!imUser.empty() && groups != im.MemberEnd() && groups->value.IsArray())
    for (const auto& g : groups->value.GetArray()) {
      // The flag must be present and a real boolean true; GetBool may only be called on a boolean.
      if (!g.IsObject() || !g.HasMember("organization") || !g["organization"].IsBool() ||
          !g["organization"].GetBool())
        continue;
      // The demo data says which groups exist for organizations, the model who is in them now: a
      // group it no longer has, or one the user has left, drops out.
      const std::optional<ImGroup> now = model.group(json::text(g, "id"));
      if (now && now->hasMember(imUser))
        list.PushBack(groupEntry(data, g, a), a);
    }
  doc.AddMember("quil_lon_group_list", list, a);
  return json::write(doc);
}

// Empty when the demo data has no parent account; orgGroups answers an empty user with an empty
// list.
std::string parentImUser(const DemoData& data) {
  const auto& im = data.im();
  auto parent = im.FindMember("parent");
  return parent != im.MemberEnd() && parent->value.IsObject() ? json::text(parent->value, "user")
                                                              : std::string();
}

}  // namespace sandbox::chat
