#include <gtest/gtest.h>

#include "tests/tools/sandbox/Curl.h"
#include "tools/sandbox/DemoFamily.h"
#include "tools/sandbox/RequestSignature.h"
#include "tools/sandbox/Sandbox.h"

using namespace sandbox;
using namespace sandbox_test;

namespace {

// The registration client: the caller's fields and "app_key", "sig" over them,
// then the unsigned "sys", "uuid", "ver" "2.2.0.1000" and "present_app_version".
Fields registrationFields(Fields fields, const std::string& secret) {
  fields.emplace_back("app_key", "OrvantaParent");
  std::map<std::string, std::string> signedSet(fields.begin(), fields.end());
  fields.emplace_back("sig", RequestSignature::sign(signedSet, secret));
  fields.emplace_back("sys", "ios");
  fields.emplace_back("uuid", "U-1");
  fields.emplace_back("ver", "2.2.0.1000");
  fields.emplace_back("present_app_version", "1.0.0");
  return fields;
}

class RegistrationApiServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(box.start()); }
  Reply post(const std::string& path, Fields fields, const std::string& secret = kDefaultSigningSalt) {
    return postForm(box.registrationApi().baseUrl() + path, registrationFields(std::move(fields), secret));
  }
  Sandbox box{SandboxConfig{}};
};

TEST_F(RegistrationApiServerTest, SignatureCoversCallerFieldsAndAppKeyOnly) {
  EXPECT_EQ(RequestSignature::signedText({{"id", "12345"}, {"app_key", "OrvantaParent"}}, "K"),
            "app_key=OrvantaParent&id=12345K");
  auto found = parseJson(post("v1/student/clazz/checkclazzinfo.vpage", {{"id", "13900000001"}}).body);
  EXPECT_EQ(found["result"], "success");
  EXPECT_EQ(found["teacher_id"].GetInt(), 60001);
  ASSERT_EQ(found["clazz_list"].Size(), 2u);
  EXPECT_EQ(found["clazz_list"][0]["ktwelve"], "PRIMARY_SCHOOL");
  EXPECT_FALSE(found["clazz_list"][0].HasMember("pupils"));

  EXPECT_EQ(post("v1/student/clazz/checkclazzinfo.vpage", {{"id", "60001"}}, "WrongSecret1").body,
            RegistrationApiServer::kSignatureFailure);
}

TEST_F(RegistrationApiServerTest, RegistrationStepsAnswerFromTheDemoData) {
  struct Case {
    const char* path;
    Fields fields;
    const char* result;
  };
  const Case cases[] = {
      {"v1/student/clazz/checkclazzinfo.vpage", {{"id", "1"}}, "error"},
      {"v1/student/clazz/checkduplicatename.vpage",
       {{"teacher_id", "60001"}, {"clazz_id", "40301"}, {"real_name", "林小雨"}}, "success"},
      {"v1/student/mobilebindingcheck.vpage", {{"user_code", "13800000009"}, {"teacher_id", "60001"}}, "success"},
      {"v1/user/register/verifycode/get.api", {{"user_code", "1380000000"}}, "error"},
      {"v1/user/register.api",
       {{"user_type", "3"}, {"user_code", "13811112222"}, {"real_name", "新同学"}, {"verify_code", "9999"}}, "error"},
      {"v1/user/register.api",
       {{"user_type", "3"}, {"user_code", "13811112222"}, {"real_name", "新同学"}, {"verify_code", "1234"}}, "success"},
      {"v1/student/clazz/joinsystemclazz.vpage", {{"teacher_id", "60001"}, {"clazz_id", "40302"}}, "error"},
      // No registered pupil's session: nobody to join.
      {"v1/student/clazz/joinsystemclazz.vpage", {{"teacher_id", "60001"}, {"clazz_id", "40301"}}, "error"},
  };
  for (const auto& c : cases) {
    auto d = parseJson(post(c.path, c.fields).body);
    ASSERT_TRUE(d.IsObject()) << c.path;
    EXPECT_EQ(d["result"], c.result) << c.path;
  }
  auto dup = parseJson(post("v1/student/clazz/checkduplicatename.vpage",
                        {{"teacher_id", "60001"}, {"clazz_id", "40301"}, {"real_name", "林小雨"}})
                       .body);
  EXPECT_TRUE(dup["duplicate_realname"].GetBool());
  EXPECT_TRUE(dup["has_login"].GetBool());
  auto bound = parseJson(post("v1/student/mobilebindingcheck.vpage", {{"user_code", "13800000009"}}).body);
  EXPECT_TRUE(bound["parent_mobile_binded"].GetBool());
  EXPECT_EQ(bound["users"].Size(), 1u);
  auto domain = parseJson(post("v1/user/imgdomain/get.vpage", {}).body);
  EXPECT_EQ(domain["img_domain"], box.web().baseUrl().c_str());
}

// A registered pupil joins the family the app API answers from: the road
// after registration (identity list, identity sign-in, the children of the
// user info) knows it.
TEST_F(RegistrationApiServerTest, ARegisteredPupilJoinsTheFamilyUntilReset) {
  auto created = parseJson(post("v1/user/register.api", {{"user_type", "3"},
                                                          {"user_code", "15000000000"},
                                                          {"real_name", "新同学"},
                                                          {"passwd", "abc123"},
                                                          {"teacher_id", "60001"},
                                                          {"clazz_id", "40301"},
                                                          {"verify_code", "1234"}})
                               .body);
  ASSERT_EQ(created["result"], "success");
  const long long sid = created["user_id"].GetInt64();
  const DemoFamily& family = box.appApi().family();
  EXPECT_TRUE(family.isPupil(sid));
  EXPECT_FALSE(family.isLinked(sid));
  EXPECT_EQ(family.realName(sid), "新同学");
  EXPECT_EQ(family.pupilMobile(sid), "15000000000");
  EXPECT_EQ(family.pupilByMobile("15000000000"), sid);
  EXPECT_TRUE(family.pupilPasswordIs(sid, "abc123"));

  // Linked after an identity sign-in, it is listed among the children.
  box.appApi().family().link(sid);
  rapidjson::Document doc;
  const rapidjson::Value students = family.students(doc.GetAllocator());
  ASSERT_EQ(students.Size(), 3u);
  EXPECT_EQ(students[2]["student_id"].GetInt64(), sid);
  EXPECT_EQ(students[2]["clazz_id"].GetInt64(), 40301);

  box.reset();
  EXPECT_FALSE(box.appApi().family().isPupil(sid));
}

// The app registers with the class's id alone and joins it afterwards: the
// class is the pupil's from the registration on, and a join answers success
// only for a pupil who is in the class after it.
TEST_F(RegistrationApiServerTest, ThePupilIsInTheClassItRegisteredIntoOrJoined) {
  auto registerInto = [&](const std::string& phone, const char* clazz) {
    Fields fields = {{"user_type", "3"}, {"user_code", phone}, {"real_name", "新同学"},
                     {"passwd", "abc123"}, {"verify_code", "1234"}};
    if (clazz)
      fields.emplace_back("clazz_id", clazz);
    auto d = parseJson(post("v1/user/register.api", fields).body);
    return d.IsObject() && d.HasMember("user_id") ? d["user_id"].GetInt64() : 0;
  };
  auto join = [&](const std::string& phone, const char* teacher, const char* clazz) {
    auto d = parseJson(post("v1/student/clazz/joinsystemclazz.vpage",
                            {{"teacher_id", teacher},
                             {"clazz_id", clazz},
                             {"session_key", AppApiServer::sessionKeyFor(phone)}})
                           .body);
    return d.IsObject() ? std::string(d["result"].GetString()) : std::string("?");
  };
  const DemoFamily& family = box.appApi().family();

  const long long third = registerInto("15000000007", "40301");
  ASSERT_GT(third, 0);
  EXPECT_EQ(family.clazzId(third), 40301);
  EXPECT_EQ(family.grade(third), 3);
  EXPECT_EQ(join("15000000007", "60001", "40301"), "success");
  // A class that takes no pupils leaves it where it is.
  EXPECT_EQ(join("15000000007", "60001", "40302"), "error");
  EXPECT_EQ(family.clazzId(third), 40301);

  // Registered into a class that takes no pupils: in none, and its join fails.
  const long long none = registerInto("15000000008", "40302");
  ASSERT_GT(none, 0);
  EXPECT_EQ(family.clazzId(none), 0);
  EXPECT_EQ(family.grade(none), 0);
  EXPECT_EQ(join("15000000008", "60001", "40302"), "error");
  EXPECT_EQ(family.clazzId(none), 0);
  // A later join puts it in the class; a class the teacher lacks does not.
  EXPECT_EQ(join("15000000008", "60001", "70101"), "error");
  EXPECT_EQ(join("15000000008", "60005", "70101"), "success");
  EXPECT_EQ(family.clazzId(none), 70101);
  EXPECT_EQ(family.grade(none), 7);
  // A session no registration made joins nobody.
  EXPECT_EQ(join("15000000006", "60001", "40301"), "error");
}

}  // namespace
