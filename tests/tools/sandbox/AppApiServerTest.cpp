#include <gtest/gtest.h>

#include "tests/tools/sandbox/Curl.h"
#include "tools/sandbox/RequestSignature.h"
#include "tools/sandbox/Sandbox.h"

using namespace sandbox;
using namespace sandbox_test;

namespace {

class AppApiServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(box.start()); }

  std::string url(const std::string& path) { return box.appApi().baseUrl() + path; }
  Reply post(const std::string& path, Fields fields) {
    return postForm(url(path), signedFields(std::move(fields), kDefaultSigningSalt));
  }
  std::string signIn(const std::string& phone = "13812345678") {
    Reply r = post("v1/parent/verify_code_channel_c.vpage", {{"mobile", phone}, {"verify_code", "1234"}});
    auto d = parseJson(r.body);
    return d.IsObject() && d.HasMember("session_key") ? d["session_key"].GetString() : "";
  }

  Sandbox box{SandboxConfig{}};
};

TEST(RequestSignatureTest, SortsKeysByByteOrderAndAppendsSalt) {
  const std::map<std::string, std::string> params{{"b", "2"}, {"a", "1"}, {"B", "3"}};
  EXPECT_EQ(RequestSignature::signedText(params, "SALT"), "B=3&a=1&b=2SALT");
  EXPECT_EQ(RequestSignature::sign(params, "SALT"), RequestSignature::md5Hex("B=3&a=1&b=2SALT"));
  EXPECT_EQ(RequestSignature::signedText({}, "SALT"), "SALT");
  // "_" sorts between upper- and lower-case letters.
  EXPECT_EQ(RequestSignature::signedText({{"a", "1"}, {"_", "2"}, {"Z", "3"}}, ""), "Z=3&_=2&a=1");
  EXPECT_EQ(RequestSignature::md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(AppApiServerTest, AcceptsTheSignatureRuleAndRejectsTamperedRequests) {
  // Signed over B, a, b and app_key with the salt; the unsigned common fields follow.
  Reply ok = post("client/rapidauditinfo.api", {{"b", "2"}, {"a", "1"}, {"B", "3"}});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(parseJson(ok.body)["result"], "success");
  EXPECT_TRUE(parseJson(ok.body)["info"].IsObject());

  Fields tampered = signedFields({{"productId", "201"}}, kDefaultSigningSalt);
  tampered[0].second = "202";
  Fields otherSalt = signedFields({{"productId", "201"}}, "AnotherSalt1");
  Fields noSig = {{"app_key", "OrvantaParent"}, {"productId", "201"}};
  Fields wrongKey = signedFields({{"productId", "201"}}, kDefaultSigningSalt);
  wrongKey.insert(wrongKey.begin(), {"app_key", "Other"});  // first value wins
  for (const Fields& f : {tampered, otherSalt, noSig, wrongKey}) {
    Reply r = postForm(url("client/rapidauditinfo.api"), f);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, AppApiServer::kSignatureFailure);
  }
  // A GET carries its fields in the query.
  Reply viaGet = get(url("v1/appmessage/loaduserpopupmessage.vpage?") +
                     formEncode(signedFields({{"session_key", signIn()}}, kDefaultSigningSalt)));
  EXPECT_EQ(parseJson(viaGet.body)["result"], "success");
}

TEST_F(AppApiServerTest, CallerKeysOverlappingTheUnsignedOnesStillVerify) {
  // The parent registration sets "uuid" itself, so "uuid" is signed too.
  Reply r = post("v2/parent/register.vpage", {{"mobile", "13812345678"}, {"uuid", "0C2F5D2A-1111-2222-3333-444455556666"}});
  EXPECT_EQ(parseJson(r.body)["result"], "success");
}

TEST_F(AppApiServerTest, SaltIsASetting) {
  SandboxConfig config;
  config.salt = "Custom12Salt";
  Sandbox other(config);
  ASSERT_TRUE(other.start());
  const std::string u = other.appApi().baseUrl() + "client/rapidauditinfo.api";
  EXPECT_EQ(postForm(u, signedFields({}, kDefaultSigningSalt)).body, AppApiServer::kSignatureFailure);
  EXPECT_EQ(parseJson(postForm(u, signedFields({}, "Custom12Salt")).body)["result"], "success");
}

TEST_F(AppApiServerTest, SignsInWithAnyPhoneAndTheDemoCode) {
  struct Case {
    const char* phone;
    const char* code;
    const char* result;
  } cases[] = {{"13812345678", "1234", "success"},
               {"13812345678", "0000", "error"},
               {"1381234567", "1234", "error"},
               {"03812345678", "1234", "error"},
               {"1381234567a", "1234", "error"}};
  for (const auto& c : cases) {
    Reply r = post("v1/parent/verify_code_channel_c.vpage", {{"mobile", c.phone}, {"verify_code", c.code}});
    auto d = parseJson(r.body);
    ASSERT_TRUE(d.IsObject()) << r.body;
    EXPECT_EQ(d["result"], c.result) << c.phone << " " << c.code;
    if (std::string(c.result) == "success") {
      EXPECT_EQ(d["register_next_step_type"].GetInt(), 0);
      EXPECT_EQ(d["students"].Size(), 2u);
      EXPECT_EQ(d["session_key"], AppApiServer::sessionKeyFor(c.phone).c_str());
      EXPECT_NE(r.header("set-cookie").find("ov_session="), std::string::npos);
    } else {
      EXPECT_FALSE(std::string(d["message"].GetString()).empty());
    }
  }
  EXPECT_EQ(parseJson(post("v1/user/login/verifycode/get.vpage", {{"user_code", "12"}}).body)["result"], "error");
  EXPECT_EQ(parseJson(post("v1/user/login/verifycode/get.vpage", {{"user_code", "13812345678"}}).body)["result"],
            "success");
}

TEST_F(AppApiServerTest, PathsThatNeedASessionAnswer900WithoutOne) {
  const std::string key = signIn();
  ASSERT_FALSE(key.empty());
  Reply ok = post("v1/parent/getUserInfo.vpage", {{"session_key", key}});
  EXPECT_EQ(parseJson(ok.body)["result"], "success");
  EXPECT_EQ(parseJson(ok.body)["user_mobile"], "13812345678");
  EXPECT_TRUE(parseJson(ok.body)["show_qsv_news"].GetBool());

  for (const std::string& bad : {std::string(), std::string("sk_13812345678_0000000000000000")}) {
    Reply r = post("v1/parent/getUserInfo.vpage", {{"session_key", bad}});
    EXPECT_EQ(r.body, AppApiServer::kSessionExpired);
  }
  box.appApi().expireSessions();
  EXPECT_EQ(post("v1/parent/getUserInfo.vpage", {{"session_key", key}}).body, AppApiServer::kSessionExpired);
  // Sign-in paths stay open.
  EXPECT_EQ(parseJson(post("client/rapidauditinfo.api", {}).body)["result"], "success");
  EXPECT_EQ(post("v1/no/such.vpage", {}).status, 404);
}

TEST_F(AppApiServerTest, HomeworkFeedPagesByCreateTime) {
  const std::string key = signIn();
  auto page = [&](const std::string& sid, const std::string& time) {
    return parseJson(post("v1/parent/homework/homeworksDynamicState.vpage",
                      {{"session_key", key}, {"sid", sid}, {"time", time}})
                     .body);
  };
  auto first = page("30001", "");
  ASSERT_EQ(first["list"].Size(), 10u);
  const auto last = first["list"][9]["info"]["createTime"].GetInt64();
  auto second = page("30001", std::to_string(last));
  ASSERT_EQ(second["list"].Size(), 2u);
  EXPECT_LT(second["list"][0]["info"]["createTime"].GetInt64(), last);
  EXPECT_EQ(page("30001", std::to_string(second["list"][1]["info"]["createTime"].GetInt64()))["list"].Size(), 0u);
  EXPECT_EQ(page("30002", "")["list"].Size(), 1u);
  EXPECT_EQ(page("99999", "")["list"].Size(), 0u);
  // Links point at the sandbox's web host.
  EXPECT_EQ(std::string(first["list"][0]["buttonUrl"].GetString()).rfind(box.web().baseUrl(), 0), 0u);

  auto notices = parseJson(post("v1/parent/message/list.api",
                            {{"session_key", key}, {"page", "0"}, {"type", "REMINDER"}, {"size", "2"}})
                           .body);
  EXPECT_EQ(notices["messages"].Size(), 2u);
  auto rest = parseJson(post("v1/parent/message/list.api",
                         {{"session_key", key}, {"page", "1"}, {"type", "REMINDER"}, {"size", "2"}})
                        .body);
  EXPECT_EQ(rest["messages"].Size(), 1u);
}

TEST_F(AppApiServerTest, TextbookChoiceAndUnitAudio) {
  const std::string key = signIn();
  auto book = parseJson(post("v1/parent/selfloadbook.vpage", {{"session_key", key}, {"subject", "ENGLISH"}, {"sid", "30001"}}).body);
  EXPECT_EQ(book["user_books"]["book_id"], "BK_E301");
  EXPECT_TRUE(book["user_books"]["group_flag"].GetBool());

  auto list = parseJson(post("v1/content/booklist.vpage", {{"session_key", key}, {"subject", "english"}, {"clazz_level", "3"}}).body);
  EXPECT_EQ(list["book_list"].Size(), 2u);

  EXPECT_EQ(parseJson(post("v1/user/selfstudy/book/update.vpage",
                       {{"session_key", key}, {"subject", "ENGLISH"}, {"book_id", "NOPE"}, {"sid", "30001"}})
                      .body)["result"],
            "error");
  EXPECT_EQ(parseJson(post("v1/user/selfstudy/book/update.vpage",
                       {{"session_key", key}, {"subject", "ENGLISH"}, {"book_id", "BK_E302"}, {"sid", "30001"}})
                      .body)["result"],
            "success");
  EXPECT_EQ(box.appApi().currentBookOf(30001), "BK_E302");

  auto unit = parseJson(post("v1/parent/selfloadurl.vpage", {{"session_key", key}, {"subject", "ENGLISH"}, {"unit_id", "U30101"}, {"sid", "30001"}}).body);
  ASSERT_EQ(unit["unit"]["lesson_list"].Size(), 2u);
  const std::string wave = unit["unit"]["lesson_list"][0]["sentence_list"][0]["wave_uri"].GetString();
  EXPECT_EQ(wave.rfind(box.web().baseUrl() + "audio/", 0), 0u);
  Reply audio = get(wave);
  EXPECT_EQ(audio.status, 200);
  EXPECT_EQ(audio.header("content-type"), "audio/mpeg");
  EXPECT_EQ(parseJson(post("v1/parent/selfloadurl.vpage", {{"session_key", key}, {"unit_id", "U0"}}).body)["result"], "error");
}

TEST_F(AppApiServerTest, ScriptedRepliesOneShotInOrderThenSticky) {
  auto& api = box.appApi();
  api.script("/client/rapidauditinfo.api", ScriptedReply::json(R"({"result":"900","message":"a"})"));
  api.script("client/rapidauditinfo.api", ScriptedReply::json(R"({"result":"x","message":"b"})", 201));
  EXPECT_EQ(post("client/rapidauditinfo.api", {}).body, R"({"result":"900","message":"a"})");
  Reply second = post("client/rapidauditinfo.api", {});
  EXPECT_EQ(second.status, 201);
  EXPECT_EQ(parseJson(second.body)["message"], "b");
  EXPECT_EQ(parseJson(post("client/rapidauditinfo.api", {}).body)["result"], "success");

  ScriptedReply sticky = ScriptedReply::json("[1,2]");
  sticky.headers = {{"X-Demo", "yes"}};
  api.script("client/rapidauditinfo.api", sticky, true);
  for (int i = 0; i < 2; ++i) {
    Reply r = post("client/rapidauditinfo.api", {});
    EXPECT_EQ(r.body, "[1,2]");
    EXPECT_EQ(r.header("x-demo"), "yes");
  }
  api.clearScripts();
  EXPECT_EQ(parseJson(post("client/rapidauditinfo.api", {}).body)["result"], "success");
}

TEST_F(AppApiServerTest, RequestLogKeepsFieldsHeadersCookiesAndParts) {
  const std::string key = signIn();
  box.appApi().log().clear();
  Options options;
  options.headers = {"User-Agent: Demo OrvantaParent/1.0.0"};
  options.cookie = "sid=30001; ov_session=abc";
  const Fields fields =
      signedFields({{"session_key", key}, {"file_info", R"([{"size":3,"type":"IMAGE"},{"size":4,"type":"AUDIO"}])"}},
                   kDefaultSigningSalt, false);
  Reply r = postMultipart(url("v1/user/file/upload.vpage"), fields,
                          {{"files", "img.jpg", "image/jpeg", "JPG"}, {"files", "record.mp3", "audio/mp3", "MP3!"}},
                          options);
  auto d = parseJson(r.body);
  ASSERT_EQ(d["result"], "success") << r.body;
  ASSERT_EQ(d["files"]["IMAGE"].Size(), 1u);
  ASSERT_EQ(d["files"]["AUDIO"].Size(), 1u);
  EXPECT_EQ(get(d["files"]["AUDIO"][0].GetString()).body, "MP3!");

  auto rec = box.appApi().log().last("v1/user/file/upload.vpage");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->method, "POST");
  EXPECT_EQ(rec->param("session_key"), key);
  EXPECT_EQ(rec->form.count("channel"), 0u);
  EXPECT_EQ(rec->header("user-agent"), "Demo OrvantaParent/1.0.0");
  EXPECT_EQ(rec->cookie("sid"), "30001");
  EXPECT_EQ(rec->status, 200);
  int files = 0;
  for (const auto& p : rec->parts)
    if (!p.filename.empty()) {
      ++files;
      EXPECT_EQ(p.name, "files");
    }
  EXPECT_EQ(files, 2);

  // A form POST records its url-encoded fields as sent; a GET its query.
  post("v1/user/login/verifycode/get.vpage", {{"user_code", "138 1234&5678"}});
  EXPECT_EQ(box.appApi().log().last()->form.find("user_code")->second, "138 1234&5678");
  get(url("v1/appmessage/loaduserpopupmessage.vpage?a=%E4%BD%A0&b="));
  auto query = box.appApi().log().last();
  EXPECT_EQ(query->method, "GET");
  EXPECT_EQ(query->query, "a=%E4%BD%A0&b=");
  EXPECT_EQ(query->param("a"), "你");
  EXPECT_EQ(query->param("b"), "");
}

}  // namespace
