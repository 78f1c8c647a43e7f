// What the app tells the sandbox's app API over several runs sharing an app
// state file: children added, registered and named, passwords, textbooks and
// the parent's avatar are there in the next run; a file that cannot be read
// stops the start and is left as it is.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/support/TempDir.h"
#include "tests/tools/sandbox/Curl.h"
#include "tools/sandbox/DemoFamily.h"
#include "tools/sandbox/Json.h"
#include "tools/sandbox/RequestSignature.h"
#include "tools/sandbox/Sandbox.h"

using namespace sandbox;
using namespace sandbox_test;
namespace fs = std::filesystem;

namespace app_state_test {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  out.resize(static_cast<size_t>(EVP_EncodeBlock(
      reinterpret_cast<unsigned char*>(out.data()),
      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()))));
  return out;
}

class SandboxAppStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = ovtest::makeTempDir("ov-sandbox-app-state");
    ASSERT_FALSE(dir.empty());
    config.appStateFile = dir + "/app-api.json";
  }
  void TearDown() override { ovtest::removeTempDir(dir); }

  rapidjson::Document call(Sandbox& box, const std::string& path, Fields fields) {
    if (path.find("verify_code_channel_c") == std::string::npos)
      fields.emplace_back("session_key", AppApiServer::sessionKeyFor("13800000000"));
    return parseJson(postForm(box.appApi().baseUrl() + path,
                              signedFields(std::move(fields), kDefaultSigningSalt))
                         .body);
  }
  // A pupil registered through the registration API, in class 40301; its id.
  long long registerPupil(Sandbox& box, const std::string& name) {
    return registration(box, "v1/user/register.api",
                        {{"user_type", "3"},
                         {"user_code", "15000000009"},
                         {"real_name", name},
                         {"passwd", "reg123"},
                         {"teacher_id", "60001"},
                         {"clazz_id", "40301"},
                         {"verify_code", "1234"}})["user_id"]
        .GetInt64();
  }
  // A signed request to the registration API; its reply.
  rapidjson::Document registration(Sandbox& box, const std::string& path, Fields fields) {
    fields.emplace_back("app_key", "OrvantaParent");
    std::map<std::string, std::string> signedSet(fields.begin(), fields.end());
    fields.emplace_back("sig", RequestSignature::sign(signedSet, kDefaultSigningSalt));
    return parseJson(postForm(box.registrationApi().baseUrl() + path, fields).body);
  }
  // The book "parent/selfloadbook.vpage" answers for the child, or its error.
  std::string bookOf(Sandbox& box, long long sid) {
    auto d = call(box, "v1/parent/selfloadbook.vpage",
                  {{"subject", "ENGLISH"}, {"sid", std::to_string(sid)}});
    if (d.IsObject() && d["result"] == "success")
      return d["user_books"]["book_id"].GetString();
    return d.IsObject() && d.HasMember("message") ? d["message"].GetString() : "?";
  }
  // The children of the user info: "id name call-name" each.
  std::vector<std::string> children(Sandbox& box) {
    auto info = call(box, "v1/parent/getUserInfo.vpage", {});
    std::vector<std::string> out;
    if (info.IsObject() && info.HasMember("students"))
      for (const auto& s : info["students"].GetArray())
        out.push_back(std::to_string(s["student_id"].GetInt64()) + " " +
                      s["real_name"].GetString() + " " + s["call_name"].GetString());
    return out;
  }
  std::string avatarUrl(Sandbox& box) {
    auto info = call(box, "v1/parent/getUserInfo.vpage", {});
    return info.IsObject() && info.HasMember("img_url") ? info["img_url"].GetString() : "";
  }

  // The parent's avatar as the state file names it.
  std::string keptAvatar() {
    rapidjson::Document kept;
    if (!json::parseFile(config.appStateFile, kept) || !kept.IsObject() ||
        !kept.HasMember("parent_avatar"))
      return "?";
    return json::write(kept["parent_avatar"]);
  }
  // The file's inode and change time: another when it was written again.
  static std::string identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
      return "none";
    return std::to_string(st.st_ino) + "@" + std::to_string(st.st_ctim.tv_sec) + "." +
           std::to_string(st.st_ctim.tv_nsec);
  }
  std::string uploadAvatar(Sandbox& box, const std::string& jpeg) {
    auto d = call(box, "v2/parent/uploadavatar.vpage",
                  {{"user_id", "20001"}, {"avatar_dat", base64(jpeg)}});
    EXPECT_EQ(d["result"], "success");
    return d.IsObject() && d.HasMember("img_url") ? d["img_url"].GetString() : "";
  }

  std::string dir;
  SandboxConfig config;
};

// The avatar is a file of its own beside the state, named by it: written
// once when uploaded, served from there after a restart; a run that changes
// nothing writes neither the state nor the picture. A replaced avatar's
// file goes at the next start; files that are no upload's stay.
TEST_F(SandboxAppStateTest, TheAvatarIsAFileBesideTheStateWhichNamesIt) {
  const std::string uploads = dir + "/app-api";
  ASSERT_EQ(SandboxConfig::uploadsFolderOf(config.appStateFile), uploads);
  const std::string first = "\xFF\xD8\xFF\xE0" + std::string(200000, 'a') + "\xFF\xD9";
  const std::string second = "\xFF\xD8\xFF\xE1" + std::string(1000, 'b') + "\xFF\xD9";
  {
    Sandbox box(config);
    ASSERT_TRUE(box.start());
    uploadAvatar(box, first);
    // Written at the upload, before any save.
    EXPECT_EQ(readFile(uploads + "/1_avatar.jpg"), first);
  }
  EXPECT_EQ(keptAvatar(), R"({"place":"uploads/1_avatar.jpg"})");
  EXPECT_LT(fs::file_size(config.appStateFile), 4096u);
  { std::ofstream(uploads + "/notes.txt") << "mine"; }
  const std::string stateBefore = identity(config.appStateFile);
  const std::string pictureBefore = identity(uploads + "/1_avatar.jpg");
  {
    Sandbox box(config);
    std::string why;
    ASSERT_TRUE(box.start(&why)) << why;
    const std::string avatar = avatarUrl(box);
    EXPECT_EQ(avatar, box.appApi().baseUrl() + "uploads/1_avatar.jpg");
    const Reply served = get(avatar);
    EXPECT_EQ(served.body, first);
    EXPECT_EQ(served.header("content-type"), "image/jpeg");
    // A byte range of it, as a download resumed asks.
    Options range;
    range.range = "100-199";
    EXPECT_EQ(get(avatar, range).body, first.substr(100, 100));
    ASSERT_TRUE(box.saveState());
  }
  EXPECT_EQ(identity(config.appStateFile), stateBefore);
  EXPECT_EQ(identity(uploads + "/1_avatar.jpg"), pictureBefore);
  {
    Sandbox box(config);
    ASSERT_TRUE(box.start());
    EXPECT_EQ(uploadAvatar(box, second), box.appApi().baseUrl() + "uploads/2_avatar.jpg");
    EXPECT_EQ(get(avatarUrl(box)).body, second);
  }
  EXPECT_EQ(keptAvatar(), R"({"place":"uploads/2_avatar.jpg"})");
  {
    Sandbox box(config);
    ASSERT_TRUE(box.start());
    EXPECT_EQ(get(avatarUrl(box)).body, second);
    EXPECT_FALSE(fs::exists(uploads + "/1_avatar.jpg"));
    EXPECT_EQ(readFile(uploads + "/notes.txt"), "mine");
  }
  // A picture file that is no JPEG (cut short, overwritten) stops the start,
  // and the state stays as it is.
  const std::string kept = readFile(config.appStateFile);
  { std::ofstream(uploads + "/2_avatar.jpg", std::ios::binary) << second.substr(0, 500); }
  Sandbox box(config);
  std::string why;
  EXPECT_FALSE(box.start(&why));
  EXPECT_EQ(why, "the app API state file " + config.appStateFile +
                     " has a \"parent_avatar\" whose file " + uploads +
                     "/2_avatar.jpg is no JPEG");
  box.stop();
  EXPECT_EQ(readFile(config.appStateFile), kept);
}

// A state that still holds the avatar in Base64 (as earlier versions kept
// it) is read once: the first start writes the picture to its file and the
// state naming it, at once; nothing else of the state changes, and the
// avatar, its place and the count of uploads stay.
TEST_F(SandboxAppStateTest, AnAvatarKeptInBase64MovesToItsOwnFileAtTheFirstStart) {
  const std::string jpeg = "\xFF\xD8\xFF\xDB" + std::string(50000, 'o') + "\xFF\xD9";
  {
    Sandbox box(config);
    ASSERT_TRUE(box.start());
    ASSERT_EQ(
        call(box, "v1/parent/addchild.vpage", {{"sid", "30003"}, {"passwd", "123456"}})["result"],
        "success");
  }
  rapidjson::Document old;
  ASSERT_TRUE(json::parseFile(config.appStateFile, old));
  auto& a = old.GetAllocator();
  old["uploads_made"].SetInt64(5);
  old["parent_avatar"].SetObject();
  old["parent_avatar"].AddMember("place", "uploads/5_avatar.jpg", a);
  old["parent_avatar"].AddMember("jpeg", rapidjson::Value(base64(jpeg).c_str(), a), a);
  { std::ofstream(config.appStateFile, std::ios::binary) << json::write(old) << "\n"; }
  const std::string picture = dir + "/app-api/5_avatar.jpg";
  ASSERT_FALSE(fs::exists(picture));
  {
    Sandbox box(config);
    std::string why;
    ASSERT_TRUE(box.start(&why)) << why;
    // Moved before anything else runs.
    EXPECT_EQ(readFile(picture), jpeg);
    EXPECT_EQ(keptAvatar(), R"({"place":"uploads/5_avatar.jpg"})");
    rapidjson::Document now;
    ASSERT_TRUE(json::parseFile(config.appStateFile, now));
    for (auto& m : old.GetObject())
      if (std::string(m.name.GetString()) != "parent_avatar")
        EXPECT_EQ(json::write(now[m.name]), json::write(m.value)) << m.name.GetString();
    EXPECT_EQ(get(avatarUrl(box)).body, jpeg);
    EXPECT_EQ(children(box).size(), 3u);
  }
  Sandbox box(config);
  ASSERT_TRUE(box.start());
  EXPECT_EQ(avatarUrl(box), box.appApi().baseUrl() + "uploads/5_avatar.jpg");
  EXPECT_EQ(get(avatarUrl(box)).body, jpeg);
  EXPECT_EQ(uploadAvatar(box, jpeg), box.appApi().baseUrl() + "uploads/6_avatar.jpg");
}

// One run adds 林小溪 (30003) and names the parent's relation to her,
// registers a pupil and names that relation too, uploads an avatar, chooses
// a textbook and sets a child's password. The next run answers all of it;
// without the file it is the demo family again.
TEST_F(SandboxAppStateTest, WhatTheAppChangedInOneRunIsThereInTheNextUntilTheFileGoes) {
  using V = std::vector<std::string>;
  const std::string jpeg = "\xFF\xD8\xFF\xE0" + std::string(3000, 'p') + "\xFF\xD9";
  long long registered = 0;
  {
    Sandbox first(config);
    ASSERT_TRUE(first.start());
    EXPECT_EQ(children(first), (V{"30001 林小雨 妈妈", "30002 林小山 "}));
    ASSERT_EQ(
        call(first, "v1/parent/addchild.vpage", {{"sid", "30003"}, {"passwd", "123456"}})["result"],
        "success");
    ASSERT_EQ(call(first, "v1/parent/identity/bindcallname.vpage",
                   {{"sid", "30003"}, {"call_name", "3"}})["result"],
              "success");
    registered = registerPupil(first, "林小河");
    ASSERT_GT(registered, 0);
    ASSERT_EQ(call(first, "v1/parent/identity/bindcallname.vpage",
                   {{"sid", std::to_string(registered)}, {"call_name", "1"}})["result"],
              "success");
    ASSERT_EQ(call(first, "v2/parent/uploadavatar.vpage",
                   {{"user_id", "20001"}, {"avatar_dat", base64(jpeg)}})["result"],
              "success");
    ASSERT_EQ(call(first, "v1/user/selfstudy/book/update.vpage",
                   {{"subject", "ENGLISH"}, {"book_id", "BK_E302"}, {"sid", "30001"}})["result"],
              "success");
    ASSERT_EQ(call(first, "v1/parent/ucenter/resetchildpwd.vpage",
                   {{"sid", "30002"}, {"pwd", "n3w"}})["result"],
              "success");
  }
  const V kept{"30001 林小雨 妈妈", "30002 林小山 ", "30003 林小溪 爷爷",
               std::to_string(registered) + " 林小河 爸爸"};
  {
    Sandbox second(config);
    std::string why;
    ASSERT_TRUE(second.start(&why)) << why;
    EXPECT_EQ(children(second), kept);
    // The avatar is served by this run's server, on its port.
    const std::string avatar = avatarUrl(second);
    EXPECT_EQ(avatar.rfind(second.appApi().baseUrl(), 0), 0u) << avatar;
    EXPECT_EQ(get(avatar).body, jpeg);
    EXPECT_EQ(second.appApi().currentBookOf(30001), "BK_E302");
    EXPECT_TRUE(second.appApi().family().pupilPasswordIs(30002, "n3w"));
    EXPECT_TRUE(second.appApi().family().pupilPasswordIs(registered, "reg123"));
    // What is made now takes ids and places of its own.
    const long long another = registerPupil(second, "林小湖");
    EXPECT_GT(another, registered);
    EXPECT_EQ(second.appApi().family().realName(registered), "林小河");
    auto upload = call(second, "v2/parent/uploadavatar.vpage",
                       {{"user_id", "20001"}, {"avatar_dat", base64(jpeg + jpeg)}});
    ASSERT_EQ(upload["result"], "success");
    EXPECT_NE(upload["img_url"].GetString(), avatar);
  }
  // A restart keeps the last of them; deleting the file is the demo again.
  {
    Sandbox third(config);
    ASSERT_TRUE(third.start());
    EXPECT_EQ(get(avatarUrl(third)).body, jpeg + jpeg);
  }
  ASSERT_TRUE(fs::remove(config.appStateFile));
  Sandbox demo(config);
  ASSERT_TRUE(demo.start());
  EXPECT_EQ(children(demo), (V{"30001 林小雨 妈妈", "30002 林小山 "}));
  EXPECT_EQ(avatarUrl(demo).find("/uploads/"), std::string::npos);
  EXPECT_FALSE(demo.appApi().family().isPupil(registered));
}

// Every child the family has reads a textbook: the one chosen for it, else
// its grade's first (a pupil in no class: the table's first). A pupil
// registered the way the app does it (the class's id alone, then the join)
// is in that class, in this run and in the next.
TEST_F(SandboxAppStateTest, EveryChildReadsItsGradesTextbookAndARegisteredPupilKeepsItsClass) {
  long long inClass = 0, noClass = 0;
  auto registerAs = [&](Sandbox& box, const std::string& phone, const std::string& name,
                        const char* clazz) {
    Fields fields = {{"user_type", "3"}, {"user_code", phone},     {"real_name", name},
                     {"passwd", "reg123"}, {"verify_code", "1234"}};
    if (clazz)
      fields.emplace_back("clazz_id", clazz);
    auto d = registration(box, "v1/user/register.api", fields);
    const long long sid = d.IsObject() && d.HasMember("user_id") ? d["user_id"].GetInt64() : 0;
    EXPECT_GT(sid, 0);
    EXPECT_EQ(call(box, "v1/parent/identity/bindcallname.vpage",
                   {{"sid", std::to_string(sid)}, {"call_name", "2"}})["result"],
              "success");
    return sid;
  };
  {
    Sandbox first(config);
    ASSERT_TRUE(first.start());
    EXPECT_EQ(bookOf(first, 30001), "BK_E301");
    EXPECT_EQ(bookOf(first, 30002), "BK_E101");
    // Not the family's child yet, then its grade's (third) textbook.
    EXPECT_EQ(bookOf(first, 30003), "未找到孩子的教材");
    ASSERT_EQ(
        call(first, "v1/parent/addchild.vpage", {{"sid", "30003"}, {"passwd", "123456"}})["result"],
        "success");
    EXPECT_EQ(bookOf(first, 30003), "BK_E301");

    inClass = registerAs(first, "15000000007", "林小河", "40301");
    EXPECT_EQ(first.appApi().family().clazzId(inClass), 40301);
    auto joined =
        registration(first, "v1/student/clazz/joinsystemclazz.vpage",
                     {{"teacher_id", "60001"},
                      {"clazz_id", "40301"},
                      {"session_key", AppApiServer::sessionKeyFor("15000000007")}});
    EXPECT_EQ(joined["result"], "success");
    EXPECT_EQ(bookOf(first, inClass), "BK_E301");
    noClass = registerAs(first, "15000000008", "林小湖", nullptr);
    EXPECT_EQ(bookOf(first, noClass), "BK_E101");

    // "换课本" holds over the grade's.
    ASSERT_EQ(call(first, "v1/user/selfstudy/book/update.vpage",
                   {{"subject", "ENGLISH"}, {"book_id", "BK_E302"}, {"sid", "30003"}})["result"],
              "success");
    EXPECT_EQ(bookOf(first, 30003), "BK_E302");
  }
  // The kept file names the pupil's class.
  rapidjson::Document kept;
  ASSERT_TRUE(json::parseFile(config.appStateFile, kept));
  bool named = false;
  for (const auto& p : kept["registered_pupils"].GetArray())
    if (json::integer(p, "student_id") == inClass)
      named = json::integer(p, "clazz_id") == 40301 && json::text(p, "clazz_name") == "三年级2班";
  EXPECT_TRUE(named) << readFile(config.appStateFile);

  Sandbox second(config);
  std::string why;
  ASSERT_TRUE(second.start(&why)) << why;
  EXPECT_EQ(second.appApi().family().clazzId(inClass), 40301);
  EXPECT_EQ(bookOf(second, inClass), "BK_E301");
  EXPECT_EQ(bookOf(second, noClass), "BK_E101");
  EXPECT_EQ(bookOf(second, 30003), "BK_E302");
}

// A file that is no JSON, or whose members are missing or of another shape
// (as a hand edit or a damaged disk leaves it), stops the start with the
// file's name and the member at fault; the file is left as it was.
TEST_F(SandboxAppStateTest, AnAppStateFileThatCannotBeReadStopsTheStartAndIsLeftAsItIs) {
  {
    Sandbox first(config);
    ASSERT_TRUE(first.start());
  }
  rapidjson::Document good;
  ASSERT_TRUE(json::parseFile(config.appStateFile, good));
  using Change = std::function<void(rapidjson::Document&)>;
  auto set = [](const char* key, const char* value) -> Change {
    return [key, value](rapidjson::Document& d) {
      rapidjson::Document v;
      v.Parse(value);
      d.RemoveMember(key);
      d.AddMember(rapidjson::Value(key, d.GetAllocator()), rapidjson::Value(v, d.GetAllocator()),
                  d.GetAllocator());
    };
  };
  auto drop = [](const char* key) -> Change {
    return [key](rapidjson::Document& d) { d.RemoveMember(key); };
  };
  struct Case {
    std::string text;  // the file, when no change of the good one
    Change change;
    std::string why;
  };
  const Case cases[] = {
      {"", nullptr, "cannot be read"},
      {"{\"linked_children\":", nullptr, "cannot be read"},
      {"[1,2]", nullptr, "is not a JSON object"},
      {"{}", nullptr, "has no \""},
      {"", drop("registered_pupils"), "has no \"registered_pupils\""},
      {"", drop("parent_avatar"), "has no \"parent_avatar\""},
      {"", set("linked_children", R"(["30001"])"), "has a \"linked_children\" that is no"},
      {"", set("call_names", R"({"林":"爸爸"})"), "has a \"call_names\" that is no"},
      {"", set("call_names", R"({"30001":2})"), "has a \"call_names\" that is no"},
      {"", set("pupil_passwords", "[]"), "has a \"pupil_passwords\" that is no"},
      {"", set("parent_passwords", R"({"13800000000":null})"),
       "has a \"parent_passwords\" that is no"},
      {"", set("registered_pupils", R"([{"real_name":"x"}])"),
       "has a \"registered_pupils\" that is no"},
      {"", set("registered_pupils", R"([{"student_id":30001,"real_name":"x"}])"),
       "has a \"registered_pupils\" that is no"},
      {"", set("textbooks", R"({"30001":7})"), "has a \"textbooks\" that is no"},
      {"", set("uploads_made", "-1"), "has a \"uploads_made\" that is no"},
      {"", set("parent_avatar", R"("x.jpg")"), "has a \"parent_avatar\" that is no"},
      {"", set("parent_avatar", R"({"place":"../../etc/passwd","jpeg":"/9j/2Q=="})"),
       "has a \"parent_avatar\" that is no"},
      {"", set("parent_avatar", R"({"place":"uploads/1_avatar.jpg","jpeg":"iVBORw0KGgo="})"),
       "has a \"parent_avatar\" that is no"},
      // Places that would lead out of the uploads folder, or to no upload's.
      {"", set("parent_avatar", R"({"place":"uploads/1_../../../etc/passwd"})"),
       "has a \"parent_avatar\" that is no"},
      {"", set("parent_avatar", R"({"place":"uploads/../1_avatar.jpg"})"),
       "has a \"parent_avatar\" that is no"},
      {"", set("parent_avatar", R"({"place":"uploads/.."})"), "has a \"parent_avatar\" that is no"},
      {"", set("parent_avatar", R"({"place":"uploads/app-api.json"})"),
       "has a \"parent_avatar\" that is no"},
      {"", set("parent_avatar", R"({"place":"uploads/1_avatar.jpg","jpeg":7})"),
       "has a \"parent_avatar\" that is no"},
      // A picture the state names whose file is not there.
      {"", set("parent_avatar", R"({"place":"uploads/1_avatar.jpg"})"),
       "has a \"parent_avatar\" whose file " + dir + "/app-api/1_avatar.jpg is missing"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    if (c.change) {
      rapidjson::Document d;
      d.CopyFrom(good, d.GetAllocator());
      c.change(d);
      text = json::write(d);
    }
    SCOPED_TRACE(text);
    { std::ofstream(config.appStateFile, std::ios::binary) << text; }
    Sandbox box(config);
    std::string why;
    EXPECT_FALSE(box.start(&why));
    EXPECT_EQ(why.rfind("the app API state file " + config.appStateFile + " " + c.why, 0), 0u)
        << why;
    box.stop();
    EXPECT_EQ(readFile(config.appStateFile), text);
  }
  // The good one starts.
  { std::ofstream(config.appStateFile, std::ios::binary) << json::write(good); }
  Sandbox box(config);
  std::string why;
  EXPECT_TRUE(box.start(&why)) << why;
}

}  // namespace app_state_test
