/*
 * Starts a sandbox server for each fixture test and calls its app API over HTTP as a client would,
 * then checks the replies, the server's stored state and its request log. A request goes from a
 * list of fields through signing and form encoding to the server, and the reply body comes back to
 * be parsed with RapidJSON. Calls on family data first need a session key from a code sign-in,
 * sent as one more signed field. A refusal normally arrives as HTTP 200 with the outcome in
 * "result", so the tests read the body and not just the status. Table-driven tests call reset()
 * between rows where one row's changes would spoil the next.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <optional>

#include "tests/tools/sandbox/Curl.h"
#include "tools/sandbox/DemoFamily.h"
#include "tools/sandbox/RequestSignature.h"
#include "tools/sandbox/Sandbox.h"

using namespace sandbox;
using namespace sandbox_test;

namespace {

// gtest builds a new fixture object for each TEST_F, so accounts, passwords, scripted replies and
// the log start fresh and tests can run in any order. Helpers here sign with the default salt; a
// test that wants a bad signature builds its fields itself.
class AppApiServerTest : public ::testing::Test {
 protected:
  // Starting here and not in a constructor lets a fatal assertion be used: if the server does not
  // start, gtest skips the test body instead of running it against a dead address.
  void SetUp() override { ASSERT_TRUE(box.start()); }

  std::string url(const std::string& path) { return box.appApi().baseUrl() + path; }
  // Takes the fields by value so they can be moved into the signing step. The path has no leading
  // slash, because url() joins it straight onto the base address.
  Reply post(const std::string& path, Fields fields) {
    return postForm(url(path), signedFields(std::move(fields), kDefaultSigningSalt));
  }
  // Returns an empty string when the sign-in gives no session key. It cannot use ASSERT, which
  // needs a void function, so a failed sign-in shows up later as refused calls unless the caller
  // checks the key.
  std::string signIn(const std::string& phone = "13812345678") {
    Reply r = post("v1/parent/verify_code_channel_c.vpage", {{"mobile", phone}, {"verify_code", "1234"}});
    auto d = parseJson(r.body);
    return d.IsObject() && d.HasMember("session_key") ? d["session_key"].GetString() : "";
  }

  // Built with the default settings before SetUp() runs and destroyed after the test body, so its
  // servers outlive every request the test makes.
  Sandbox box{SandboxConfig{}};
};

// Needs no server, so it is a plain TEST. Byte order puts 'B' (0x42) before 'a' (0x61) and 'b'
// (0x62), hence "B=3&a=1&b=2"; the salt follows with no separator. A case-insensitive or locale
// sort would give another text and so another signature.
TEST(RequestSignatureTest, SortsKeysByByteOrderAndAppendsSalt) {
  const std::map<std::string, std::string> params{{"b", "2"}, {"a", "1"}, {"B", "3"}};
  EXPECT_EQ(RequestSignature::signedText(params, "SALT"), "B=3&a=1&b=2SALT");
  EXPECT_EQ(RequestSignature::sign(params, "SALT"), RequestSignature::md5Hex("B=3&a=1&b=2SALT"));
  // With no parameters the text is the salt alone, with no stray "&" or "=".
  EXPECT_EQ(RequestSignature::signedText({}, "SALT"), "SALT");
  // "_" sorts between upper- and lower-case letters.
  EXPECT_EQ(RequestSignature::signedText({{"a", "1"}, {"_", "2"}, {"Z", "3"}}, ""), "Z=3&_=2&a=1");
  // Pins the digest's form as 32 lower-case hex digits. Signatures are compared as text, so
  // upper-case digits would not match.
  EXPECT_EQ(RequestSignature::md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

// Sends one request that must verify and four that must not, each of the four breaking a different
// part of the rule, then repeats the good case as a GET.
TEST_F(AppApiServerTest, AcceptsTheSignatureRuleAndRejectsTamperedRequests) {
  // Signed over B, a, b and app_key with the salt; the unsigned common fields follow.
  Reply ok = post("client/rapidauditinfo.api", {{"b", "2"}, {"a", "1"}, {"B", "3"}});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(parseJson(ok.body)["result"], "success");
  EXPECT_TRUE(parseJson(ok.body)["info"].IsObject());

  Fields tampered = signedFields({{"productId", "201"}}, kDefaultSigningSalt);
  // The value changes after signing, so the signature still covers "201" while the request says
  // "202".
  tampered[0].second = "202";
  Fields otherSalt = signedFields({{"productId", "201"}}, "AnotherSalt1");
  // Keeps a usable app_key so that the absent signature is what gets the request refused.
  Fields noSig = {{"app_key", "OrvantaParent"}, {"productId", "201"}};
  Fields wrongKey = signedFields({{"productId", "201"}}, kDefaultSigningSalt);
  // The extra app_key has to go to the front. Appended at the end it would lose to the one that
  // was signed, and the request would verify.
  wrongKey.insert(wrongKey.begin(), {"app_key", "Other"});  // first value wins
  // The four refusals must share one body, so the reply does not tell which check failed.
  for (const Fields& f : {tampered, otherSalt, noSig, wrongKey}) {
    Reply r = postForm(url("client/rapidauditinfo.api"), f);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, AppApiServer::kSignatureFailure);
  }
  // A GET carries its fields in the query.
  Reply viaGet = get(url("v1/appmessage/loaduserpopupmessage.vpage?") +
                     formEncode(signedFields({{"session_key", signIn()}}, kDefaultSigningSalt)));
  // The session key travels in the query too, so this also shows that signature and session are
  // both read from a GET.
  EXPECT_EQ(parseJson(viaGet.body)["result"], "success");
}

TEST_F(AppApiServerTest, CallerKeysOverlappingTheUnsignedOnesStillVerify) {
  // The parent registration sets "uuid" itself, so "uuid" is signed too.
  Reply r = post("v2/parent/register.vpage", {{"mobile", "13812345678"}, {"uuid", "0C2F5D2A-1111-2222-3333-444455556666"}});
  EXPECT_EQ(parseJson(r.body)["result"], "success");
}

// Runs a second sandbox beside the fixture's. The address therefore comes from that second object,
// since url() would reach the fixture's server, which still uses the default salt.
TEST_F(AppApiServerTest, SaltIsASetting) {
  SandboxConfig config;
  config.salt = "Custom12Salt";
  Sandbox other(config);
  ASSERT_TRUE(other.start());
  const std::string u = other.appApi().baseUrl() + "client/rapidauditinfo.api";
  // The default salt has to fail here: the configured salt replaces it and is not accepted
  // alongside it.
  EXPECT_EQ(postForm(u, signedFields({}, kDefaultSigningSalt)).body, AppApiServer::kSignatureFailure);
  EXPECT_EQ(parseJson(postForm(u, signedFields({}, "Custom12Salt")).body)["result"], "success");
}

// The refused rows each change one thing in the good row: the code, the length (10 digits), the
// first digit (0), or one digit to a letter. All are signed properly, so an "error" comes from the
// sign-in check and not from the signature.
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
    // A success must carry the whole sign-in result: the next step, both linked children, the key
    // and the cookie. A failure must at least carry a message to show.
    if (std::string(c.result) == "success") {
      EXPECT_EQ(d["register_next_step_type"].GetInt(), 0);
      EXPECT_EQ(d["students"].Size(), 2u);
      // The key can be worked out from the phone through sessionKeyFor(), so a test can predict
      // it. The temporary string behind c_str() lives until the comparison is done.
      EXPECT_EQ(d["session_key"], AppApiServer::sessionKeyFor(c.phone).c_str());
      EXPECT_NE(r.header("set-cookie").find("ov_session="), std::string::npos);
    } else {
      EXPECT_FALSE(std::string(d["message"].GetString()).empty());
    }
  }
  // Asking for a code checks the phone as well: two digits are refused, and a full 11-digit number
  // is accepted.
  EXPECT_EQ(parseJson(post("v1/user/login/verifycode/get.vpage", {{"user_code", "12"}}).body)["result"], "error");
  EXPECT_EQ(parseJson(post("v1/user/login/verifycode/get.vpage", {{"user_code", "13812345678"}}).body)["result"],
            "success");
}

// Checks one session path with a good key, with keys that are not accepted, and again after the
// good key has expired. The last two must give the same fixed body, so a client needs a single
// test for a lost session.
TEST_F(AppApiServerTest, PathsThatNeedASessionAnswer900WithoutOne) {
  const std::string key = signIn();
  ASSERT_FALSE(key.empty());
  Reply ok = post("v1/parent/getUserInfo.vpage", {{"session_key", key}});
  EXPECT_EQ(parseJson(ok.body)["result"], "success");
  EXPECT_EQ(parseJson(ok.body)["user_mobile"], "13812345678");
  EXPECT_TRUE(parseJson(ok.body)["show_qsv_news"].GetBool());

  // The second key carries the phone that has just signed in, so naming a known phone is not
  // enough to be let in.
  for (const std::string& bad : {std::string(), std::string("sk_13812345678_0000000000000000")}) {
    Reply r = post("v1/parent/getUserInfo.vpage", {{"session_key", bad}});
    EXPECT_EQ(r.body, AppApiServer::kSessionExpired);
  }
  // Ends the session on the server while the test still holds its key; the call that succeeded
  // above must now be refused.
  box.appApi().expireSessions();
  EXPECT_EQ(post("v1/parent/getUserInfo.vpage", {{"session_key", key}}).body, AppApiServer::kSessionExpired);
  // Sign-in paths stay open.
  EXPECT_EQ(parseJson(post("client/rapidauditinfo.api", {}).body)["result"], "success");
  // An unknown path is a real HTTP error, unlike the refusals above, which come with status 200.
  EXPECT_EQ(post("v1/no/such.vpage", {}).status, 404);
}

// A member of a reply as text: strings as they are, numbers and booleans written out.
std::string member(const rapidjson::Value& reply, const char* name) {
  if (!reply.IsObject() || !reply.HasMember(name)) return "<none>";
  const auto& v = reply[name];
  if (v.IsString()) return v.GetString();
  if (v.IsBool()) return v.GetBool() ? "true" : "false";
  // Doubles, nulls, objects and integers too large for int64 fall through to "?". Arrays are given
  // by length alone, so seven entries read as "[7]".
  if (v.IsInt64()) return std::to_string(v.GetInt64());
  if (v.IsArray()) return "[" + std::to_string(v.Size()) + "]";
  return "?";
}

// The linked children of a user-info reply as "id:call name" items.
std::string children(const rapidjson::Value& reply) {
  // Each item ends in a space, including the last, and a child without a call name leaves nothing
  // after the colon: "30002: ". Expected strings must keep that trailing space. A reply without
  // "students" gives an empty string.
  std::string out;
  if (reply.IsObject() && reply.HasMember("students"))
    for (const auto& s : reply["students"].GetArray())
      out += std::to_string(s["student_id"].GetInt64()) + ":" + s["call_name"].GetString() + " ";
  return out;
}

// Runs one table over the sign-in, identity, binding and child calls. Each row checks "result" and
// one further member that shows which branch answered, since several different refusals share the
// result "error".
TEST_F(AppApiServerTest, AccountCallsAnswerTheDemoFamilyAndRefuseBadInput) {
  // The key is fetched once and used after many reset() calls, so reset() has to restore the
  // family without ending sessions; expireSessions() is the call that ends them.
  const std::string key = signIn("13812345678");
  // The session flag decides whether the key is added to the fields. Session paths listed with
  // false are there to draw the 900 answer.
  struct Case {
    const char* path;
    Fields fields;
    bool session;
    const char* result;
    const char* name;  // a member to check, with its expected text
    const char* value;
  };
  // Values are compared as the text member() makes, so booleans and lengths are written as
  // strings. For example, user_code "030002" is read as id 30002, a child with no call name yet,
  // so need_load_identity must be "true".
  const Case cases[] = {
      // Password sign-in: a parent phone, or a pupil by phone or student id.
      {"v1/parent/verifypassword.vpage", {{"user_code", "13812345678"}, {"passwd", "123456"}}, false,
       "success", "need_load_identity", "false"},
      {"v1/parent/verifypassword.vpage", {{"user_code", "13812345678"}, {"passwd", "12345"}}, false,
       "error", "message", "账号或密码错误"},
      {"v1/parent/verifypassword.vpage", {{"user_code", "30001"}, {"passwd", "123456"}}, false,
       "success", "student_id", "30001"},
      {"v1/parent/verifypassword.vpage", {{"user_code", "030002"}, {"passwd", "123456"}}, false,
       "success", "need_load_identity", "true"},
      {"v1/parent/verifypassword.vpage", {{"user_code", "15000000003"}, {"passwd", "123456"}}, false,
       "success", "student_id", "30003"},
      {"v1/parent/verifypassword.vpage", {{"user_code", "39999"}, {"passwd", "123456"}}, false,
       "error", "message", "账号或密码错误"},
      {"v1/parent/verifypassword.vpage", {{"user_code", ""}, {"passwd", ""}}, false, "error",
       "message", "账号或密码错误"},
      // QR sign-in.
      {"v1/parent/twoDimensionCodeLogin.vpage", {{"secret", "ovqr-13900000000"}}, false, "success",
       "user_mobile", "13900000000"},
      {"v1/parent/twoDimensionCodeLogin.vpage", {{"secret", "ovqr-1390000"}}, false, "error",
       "message", "二维码已失效，请重新扫描"},
      {"v1/parent/twoDimensionCodeLogin.vpage", {{"secret", ""}}, false, "error", "message",
       "二维码已失效，请重新扫描"},
      // Identity list and check.
      {"v1/parent/identity/identitylist.vpage", {{"sid", "30003"}}, false, "success", "real_name",
       "林小溪"},
      {"v1/parent/identity/identitylist.vpage", {{"sid", "30001"}}, false, "success",
       "identity_list", "[7]"},
      {"v1/parent/identity/identitylist.vpage", {{"sid", "x1"}}, false, "error", "message",
       "孩子不存在"},
      {"v1/parent/identity/verifyidentity.vpage", {{"sid", "30003"}, {"call_name", "1"}}, false,
       "success", "binding_mobile", "150****0003"},
      {"v1/parent/identity/verifyidentity.vpage", {{"sid", "30002"}, {"call_name", "2"}}, true,
       "success", "bind_and_login", "false"},
      {"v1/parent/identity/verifyidentity.vpage", {{"sid", "30002"}, {"call_name", "99"}}, false,
       "error", "message", "请选择正确的身份"},
      // Phone binding: the code goes to the typed phone, else the child's own.
      {"v1/user/moblie/parent/identity/bindMoblie.vpage", {{"mobile", ""}, {"sid", "30003"}}, false,
       "success", "message", "验证码已发送"},
      {"v1/user/moblie/parent/identity/bindMoblie.vpage", {{"mobile", ""}, {"sid", "30002"}}, false,
       "error", "message", "请输入正确的手机号"},
      {"v1/parent/verifyandbindandlogin.vpage",
       {{"mobile", "13812345678"}, {"verify_code", "0000"}, {"sid", "30002"}, {"call_name", "1"}},
       false, "error", "message", "验证码错误，请重新输入"},
      {"v1/parent/verifyandbindandlogin.vpage",
       {{"mobile", ""}, {"verify_code", "1234"}, {"sid", "30003"}, {"call_name", "1"}}, false,
       "success", "user_mobile", "15000000003"},
      // Identity after a code sign-in; no phone asks for the phone step.
      {"v2/parent/bind_identity_and_login_channel_c.vpage",
       {{"sid", "30003"}, {"call_name", "1"}, {"mobile", ""}}, false, "success",
       "register_next_step_type", "3"},
      {"v2/parent/bind_identity_and_login_channel_c.vpage",
       {{"sid", "30003"}, {"call_name", "1"}, {"mobile", "12"}}, false, "error", "message",
       "请输入正确的手机号"},
      // Signed-in calls on the linked children.
      {"v1/parent/ucenter/getUserIntegral.vpage", {{"sid", "30001"}}, true, "success", "usable",
       "120"},
      {"v1/parent/ucenter/getUserIntegral.vpage", {{"sid", "30003"}}, true, "error", "message",
       "孩子不存在"},
      {"v1/parent/ucenter/getUserIntegral.vpage", {{"sid", "30001"}}, false, "900", "message",
       "登录已失效，请重新登录"},
      {"v1/parent/ucenter/resetchildpwd.vpage", {{"sid", "30001"}, {"pwd", ""}}, true, "error",
       "message", "请填写新密码"},
      {"v1/parent/addchild.vpage", {{"sid", "30003"}, {"passwd", "bad"}}, true, "error", "message",
       "账号或密码错误"},
      {"v1/parent/addchild.vpage", {{"sid", "30001"}, {"passwd", "123456"}}, true, "error",
       "message", "该孩子已经添加过了"},
      {"v1/parent/addchild.vpage", {{"sid", "30003"}, {"passwd", "123456"}}, false, "900",
       "message", "登录已失效，请重新登录"},
      {"v1/parent/identity/bindcallname.vpage", {{"sid", "30003"}, {"call_name", "1"}}, true,
       "error", "message", "孩子不存在"},
      {"v1/parent/identity/bindcallname.vpage", {{"sid", "30002"}, {"call_name", "1"}}, true,
       "success", "students", "[2]"},
  };
  for (const auto& c : cases) {
    box.appApi().reset();  // each case from the demo family as it starts
    // Works on a copy because the table is const and the key is added just for rows that want a
    // session.
    Fields fields = c.fields;
    if (c.session) fields.emplace_back("session_key", key);
    Reply r = post(c.path, fields);
    // Adds the path and the whole reply to any failure in this pass; without it a failing row
    // could not be told from its neighbours.
    SCOPED_TRACE(std::string(c.path) + " " + r.body);
    auto d = parseJson(r.body);
    // Fatal, because the HasMember() calls below would hit a RapidJSON assertion on a reply that
    // is not an object.
    ASSERT_TRUE(d.IsObject());
    EXPECT_EQ(member(d, "result"), c.result);
    EXPECT_EQ(member(d, c.name), c.value);
    // A sign-in hands out a session and its cookie; a step before the sign-in does not.
    const bool userInfo = d.HasMember("students");
    // "students" marks a reply with user info, and such a reply must carry the session key while
    // other replies must not. The cookie is stricter: it comes when the call had no session. So
    // bindcallname with a session gives the key but sets no cookie.
    EXPECT_EQ(d.HasMember("session_key"), userInfo);
    EXPECT_EQ(r.header("set-cookie").find("ov_session=") != std::string::npos,
              userInfo && !c.session);
  }
}

// Follows a new parent through the steps in order: code sign-in, the child's password, the
// identity list, then the bind that opens the session. The second password check and the reset at
// the end show that the bind changed stored state.
TEST_F(AppApiServerTest, ANewParentBindsAChildByPasswordAndIdentityThenSignsIn) {
  // The code sign-in of the phone without a child asks for a child, with no session.
  auto first = parseJson(post("v1/parent/verify_code_channel_c.vpage",
                              {{"mobile", AppApiServer::kNoChildPhone}, {"verify_code", "1234"}})
                             .body);
  // Step "2" together with no session key means the phone was accepted but the sign-in is not
  // finished; step "0" further down means it is.
  EXPECT_EQ(member(first, "register_next_step_type"), "2");
  EXPECT_FALSE(first.HasMember("session_key"));

  auto pupil = parseJson(
      post("v1/parent/verifypassword.vpage", {{"user_code", "15000000003"}, {"passwd", "123456"}}).body);
  ASSERT_EQ(member(pupil, "need_load_identity"), "true");
  auto list = parseJson(post("v1/parent/identity/identitylist.vpage", {{"sid", "30003"}}).body);
  ASSERT_EQ(member(list, "identity_list"), "[7]");
  // Takes the id from the reply so that the bind uses an identity the server really offered. Form
  // fields are text, hence the conversion.
  const std::string dad = std::to_string(list["identity_list"][0]["id"].GetInt64());
  auto signedIn = parseJson(post("v2/parent/bind_identity_and_login_channel_c.vpage",
                                 {{"sid", "30003"}, {"call_name", dad}, {"mobile", AppApiServer::kNoChildPhone}})
                                .body);
  EXPECT_EQ(member(signedIn, "register_next_step_type"), "0");
  EXPECT_EQ(member(signedIn, "session_key"), AppApiServer::sessionKeyFor(AppApiServer::kNoChildPhone));
  // The new child comes after the two linked before, with its chosen call name, so the order of
  // linking is checked as well.
  EXPECT_EQ(children(signedIn), "30001:妈妈 30002: 30003:爸爸 ");

  // Linked and named now: its password signs in directly.
  EXPECT_EQ(member(parseJson(post("v1/parent/verifypassword.vpage",
                                  {{"user_code", "30003"}, {"passwd", "123456"}})
                                 .body),
                   "need_load_identity"),
            "false");
  // Undoes the link and the name, so the same password must lead to the identity step again. The
  // flag follows the family's state and not merely the password being right.
  box.appApi().reset();
  EXPECT_EQ(member(parseJson(post("v1/parent/verifypassword.vpage",
                                  {{"user_code", "30003"}, {"passwd", "123456"}})
                                 .body),
                   "need_load_identity"),
            "true");
}

// Keeps one family throughout without a reset, because each step relies on what the earlier ones
// changed.
TEST_F(AppApiServerTest, AddingAChildAndResettingPasswordsChangeLaterReplies) {
  const std::string key = signIn();
  // Takes the fields by value so the key can be added without touching the caller's list.
  auto call = [&](const char* path, Fields fields) {
    fields.emplace_back("session_key", key);
    return parseJson(post(path, fields).body);
  };
  // The id is sent with leading zeros but must be stored as the number: the next call lists 30003,
  // still without a name.
  auto added = call("v1/parent/addchild.vpage", {{"sid", "0030003"}, {"passwd", "123456"}});
  EXPECT_EQ(member(added, "need_load_identity"), "true");
  EXPECT_EQ(children(call("v1/parent/getUserInfo.vpage", {})), "30001:妈妈 30002: 30003: ");
  auto named = call("v1/parent/identity/bindcallname.vpage", {{"sid", "30003"}, {"call_name", "6"}});
  EXPECT_EQ(children(named), "30001:妈妈 30002: 30003:外婆 ");
  // The table test above shows this same call refused while 30003 is not linked. Adding the child
  // is what opens it.
  EXPECT_EQ(member(call("v1/parent/ucenter/getUserIntegral.vpage", {{"sid", "30003"}}), "usable"), "60");

  // A child's new password replaces the old one; a parent's recovery sets the parent's.
  EXPECT_EQ(member(call("v1/parent/ucenter/resetchildpwd.vpage", {{"sid", "30001"}, {"pwd", "x"}}),
                   "result"),
            "success");
  post("v1/user/password/update.vpage",
       {{"passwd", "new-pass"}, {"verify_code", "1234"}, {"user_code", "13812345678"}, {"user_type", "3"}});
  // Tries old and new password for both accounts. The refusals prove the old password was replaced
  // and did not just gain a second one beside it; they also catch an update above that failed, as
  // its reply is not looked at.
  const struct {
    const char* account;
    const char* password;
    const char* result;
  } logins[] = {{"30001", "123456", "error"},
                {"30001", "x", "success"},
                {"13812345678", "123456", "error"},
                {"13812345678", "new-pass", "success"}};
  for (const auto& l : logins)
    EXPECT_EQ(member(parseJson(post("v1/parent/verifypassword.vpage",
                                    {{"user_code", l.account}, {"passwd", l.password}})
                                   .body),
                     "result"),
              l.result)
        << l.account << " " << l.password;

  // A scripted reply still wins over the handler.
  box.appApi().script("v1/parent/addchild.vpage", ScriptedReply::json(R"({"result":"E7","message":"s"})"));
  // The request leaves out "passwd", which makes no difference: the scripted reply is sent instead
  // of the handler's. "E7" is a value that can only have come from the script.
  EXPECT_EQ(member(call("v1/parent/addchild.vpage", {{"sid", "30003"}}), "result"), "E7");
}

// The feed pages by a time cursor: an empty time asks for the newest entries, and the createTime
// of the last entry seen asks for what is older. Child 30001 has 12 entries, read as pages of 10,
// 2 and 0.
TEST_F(AppApiServerTest, HomeworkFeedPagesByCreateTime) {
  const std::string key = signIn();
  auto page = [&](const std::string& sid, const std::string& time) {
    return parseJson(post("v1/parent/homework/homeworksDynamicState.vpage",
                      {{"session_key", key}, {"sid", sid}, {"time", time}})
                     .body);
  };
  auto first = page("30001", "");
  ASSERT_EQ(first["list"].Size(), 10u);
  // The tenth entry, the oldest on the first page, is the cursor for the next.
  const auto last = first["list"][9]["info"]["createTime"].GetInt64();
  auto second = page("30001", std::to_string(last));
  ASSERT_EQ(second["list"].Size(), 2u);
  // Strictly less: the entry whose time was sent must not come back, or a client would show it
  // twice.
  EXPECT_LT(second["list"][0]["info"]["createTime"].GetInt64(), last);
  // Using the last entry of the short page as cursor gives an empty list, which is how a reader
  // learns that the feed has ended.
  EXPECT_EQ(page("30001", std::to_string(second["list"][1]["info"]["createTime"].GetInt64()))["list"].Size(), 0u);
  EXPECT_EQ(page("30002", "")["list"].Size(), 6u);
  // An id that is not a linked child yields an empty feed here, whereas the points call answers
  // such an id with an error.
  EXPECT_EQ(page("99999", "")["list"].Size(), 0u);
  // Links point at the sandbox's web host.
  EXPECT_EQ(std::string(first["list"][0]["buttonUrl"].GetString()).rfind(box.web().baseUrl(), 0), 0u);

  // Notices page differently, by a page number from 0 and a size. Three reminders at size 2 give
  // two on page 0 and one on page 1.
  auto notices = parseJson(post("v1/parent/message/list.api",
                            {{"session_key", key}, {"page", "0"}, {"type", "REMINDER"}, {"size", "2"}})
                           .body);
  EXPECT_EQ(notices["messages"].Size(), 2u);
  auto rest = parseJson(post("v1/parent/message/list.api",
                         {{"session_key", key}, {"page", "1"}, {"type", "REMINDER"}, {"size", "2"}})
                        .body);
  EXPECT_EQ(rest["messages"].Size(), 1u);
}

TEST_F(AppApiServerTest, GroupMembersAndTopNoticesFollowTheImDemoGroups) {
  const std::string key = signIn();
  // Group and child always travel together so that one helper serves all three paths; sid is sent
  // empty when a test does not give one.
  auto ask = [&](const std::string& path, const std::string& group, const std::string& sid = "") {
    return parseJson(post("v1/" + path, {{"session_key", key}, {"quil_lon_group_id", group}, {"sid", sid}}).body);
  };
  // Copies the member into a std::string, so EXPECT_EQ compares characters; two char pointers
  // would be compared by address.
  auto text = [](const rapidjson::Value& v, const char* k) { return std::string(v[k].GetString()); };

  // A class group: its teachers, then its parents, named by their IM nicknames.
  auto cls = ask("user/qsv/quillon_user_list.vpage", "1200040301");
  ASSERT_EQ(cls["teacher_list"].Size(), 2u);
  EXPECT_EQ(text(cls["teacher_list"][0], "quil_lon_user_id"), "ovt60001");
  EXPECT_EQ(text(cls["teacher_list"][1], "name"), "李老师");
  ASSERT_EQ(cls["parent_list"].Size(), 1u);
  EXPECT_EQ(text(cls["parent_list"][0], "name"), "林晓");
  EXPECT_EQ(text(cls["parent_list"][0], "img_url"), box.web().baseUrl() + "images/ovp20001.png");

  // The organisation group: the demo parent owns it, two members.
  auto org = ask("parent/qsv/chatgroup/memberlist.vpage", "1200060001");
  ASSERT_EQ(org["owner_list"].Size(), 1u);
  EXPECT_EQ(text(org["owner_list"][0], "quil_lon_user_id"), "ovp20001");
  EXPECT_EQ(org["member_list"].Size(), 2u);

  // Top notices: the group's own pupil whatever child is asked for; none
  // outside class groups.
  auto notices = ask("parent/qsv/top_notice.vpage", "1200040301", "30002");
  EXPECT_EQ(notices["top_notice_list"].Size(), 4u);
  // Asked for 30002 and must answer 30001, the pupil of this group. The line for the other class
  // group does the reverse, so a handler that echoed sid would fail both.
  EXPECT_EQ(notices["student_id_dynamic"].GetInt64(), 30001);
  EXPECT_EQ(notices["today_dynamic_count"].GetInt64(), 3);
  EXPECT_EQ(ask("parent/qsv/top_notice.vpage", "1200040105", "30001")["student_id_dynamic"].GetInt64(), 30002);
  auto none = ask("parent/qsv/top_notice.vpage", "1200060001", "30001");
  EXPECT_EQ(none["top_notice_list"].Size(), 0u);
  // With no class group there is no pupil to take from it, so here the sid that was asked for does
  // come back.
  EXPECT_EQ(none["student_id_dynamic"].GetInt64(), 30001);

  // An unknown group must be refused on each path with the same message, and not answered with
  // empty lists as a known group without notices is.
  for (const char* path : {"user/qsv/quillon_user_list.vpage", "parent/qsv/chatgroup/memberlist.vpage",
                           "parent/qsv/top_notice.vpage"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(text(ask(path, "1299999999"), "message"), "群组不存在");
  }
}

TEST_F(AppApiServerTest, MessagesTabListsCountOnceAndAnswerOnlyTheSessionsParent) {
  const std::string key = signIn();
  // Adds the session key last and the "v1/" prefix, so the calls below give just what differs.
  auto ask = [&](const std::string& path, Fields fields = {}) {
    fields.emplace_back("session_key", key);
    return parseJson(post("v1/" + path, fields).body);
  };
  // Counts: the demo's before anything was counted, none new afterwards.
  EXPECT_EQ(ask("parent/qsv/ext_tab_latest.vpage", {{"time", "(null)"}})["ext_tab_latest_count"].Size(), 3u);
  EXPECT_EQ(ask("parent/qsv/ext_tab_latest.vpage", {{"time", "1765674000000"}})["ext_tab_latest_count"].Size(), 0u);
  // One tab of each type, the official account's with its id.
  const auto tabList = ask("parent/qsv/ext_tab.vpage");  // the array below is a view into it
  const auto tabs = tabList["ext_tab_list"].GetArray();
  ASSERT_EQ(tabs.Size(), 7u);
  // Position and type must agree, 0 to 6, which checks in one pass that no type is absent, doubled
  // or out of order.
  for (rapidjson::SizeType i = 0; i < tabs.Size(); ++i)
    EXPECT_EQ(tabs[i]["ext_tab_type"].GetInt(), static_cast<int>(i));
  EXPECT_EQ(std::string(tabs[6]["ext_tab_oaid"].GetString()), "9");
  // The children's class groups, in child order.
  auto classes = ask("parent/qsv/quillon_list.vpage");
  ASSERT_EQ(classes["quil_lon_group_list"].Size(), 2u);
  EXPECT_EQ(std::string(classes["quil_lon_group_list"][0]["quil_lon_group_id"].GetString()), "1200040301");
  EXPECT_EQ(std::string(classes["quil_lon_group_list"][1]["quil_lon_group_id"].GetString()), "1200040105");
  EXPECT_TRUE(classes["student_had_clazz"].GetBool());
  EXPECT_TRUE(classes["quil_lon_group_list_show"].GetBool());
  // A third child in the first one's class shares its group: listed once.
  ASSERT_EQ(
      member(ask("parent/addchild.vpage", {{"sid", "30003"}, {"passwd", "123456"}}), "result"),
      "success");
  // The new child shares group 1200040301 with the first. Without removing duplicates it would be
  // listed twice, giving three ids; the expected text also fixes that the first appearance sets
  // the order.
  auto shared = ask("parent/qsv/quillon_list.vpage");
  std::string ids;
  // The reply is held in a named variable because the array is a view into it; looping over a
  // temporary document's array would read freed memory.
  for (const auto& g : shared["quil_lon_group_list"].GetArray())
    ids += std::string(g["quil_lon_group_id"].GetString()) + " ";
  EXPECT_EQ(ids, "1200040301 1200040105 ");
  // The parent's organisation group; another parent's id is refused.
  auto org = ask("parent/qsv/chatgroup/list.vpage", {{"user_id", "20001"}});
  ASSERT_EQ(org["quil_lon_group_list"].Size(), 1u);
  EXPECT_EQ(std::string(org["quil_lon_group_list"][0]["quil_lon_group_id"].GetString()), "1200060001");
  EXPECT_EQ(std::string(ask("parent/qsv/chatgroup/list.vpage", {{"user_id", "20002"}})["message"].GetString()),
            "用户不存在");
}

// Follows a child's textbook from reading the current choice to changing it and playing a unit's
// audio. The choice is then read from the server object itself, so the check does not depend on
// another reply.
TEST_F(AppApiServerTest, TextbookChoiceAndUnitAudio) {
  const std::string key = signIn();
  auto book = parseJson(post("v1/parent/selfloadbook.vpage", {{"session_key", key}, {"subject", "ENGLISH"}, {"sid", "30001"}}).body);
  EXPECT_EQ(book["user_books"]["book_id"], "BK_E301");
  EXPECT_TRUE(book["user_books"]["group_flag"].GetBool());

  // The subject is in lower case here and in upper case in the other calls; both spellings must
  // find the books.
  auto list = parseJson(post("v1/content/booklist.vpage", {{"session_key", key}, {"subject", "english"}, {"clazz_level", "3"}}).body);
  EXPECT_EQ(list["book_list"].Size(), 2u);

  // An unknown book is tried before the valid change, so the later check of the stored book also
  // shows that the final choice is the accepted one.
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
  // rfind() with position 0 can match at the very start alone, so this is a "starts with" test
  // that does not search the rest of the text.
  EXPECT_EQ(wave.rfind(box.web().baseUrl() + "audio/", 0), 0u);
  // Fetches the address just as the reply gave it, unsigned, to prove that the web host really
  // serves the file and does not merely have a well-formed link to it.
  Reply audio = get(wave);
  EXPECT_EQ(audio.status, 200);
  EXPECT_EQ(audio.header("content-type"), "audio/mpeg");
  // The session is good, so an unknown unit must answer "error" and not the 900 of a lost session.
  EXPECT_EQ(parseJson(post("v1/parent/selfloadurl.vpage", {{"session_key", key}, {"unit_id", "U0"}}).body)["result"], "error");
}

// Scripted replies queue up per path and each is used once; when the queue is empty the normal
// handler answers again. A sticky one stays until clearScripts().
TEST_F(AppApiServerTest, ScriptedRepliesOneShotInOrderThenSticky) {
  auto& api = box.appApi();
  // One call has a leading slash and the next has none. Both must land in the same queue, as the
  // two posts below show by getting "a" and then "b".
  api.script("/client/rapidauditinfo.api", ScriptedReply::json(R"({"result":"900","message":"a"})"));
  api.script("client/rapidauditinfo.api", ScriptedReply::json(R"({"result":"x","message":"b"})", 201));
  EXPECT_EQ(post("client/rapidauditinfo.api", {}).body, R"({"result":"900","message":"a"})");
  Reply second = post("client/rapidauditinfo.api", {});
  EXPECT_EQ(second.status, 201);
  EXPECT_EQ(parseJson(second.body)["message"], "b");
  EXPECT_EQ(parseJson(post("client/rapidauditinfo.api", {}).body)["result"], "success");

  // The body is an array, which the handler for this path does not return, so it also shows that a
  // script's text is sent as it stands.
  ScriptedReply sticky = ScriptedReply::json("[1,2]");
  sticky.headers = {{"X-Demo", "yes"}};
  api.script("client/rapidauditinfo.api", sticky, true);
  // Two passes are needed: a one-shot reply would satisfy the first and fail the second.
  for (int i = 0; i < 2; ++i) {
    Reply r = post("client/rapidauditinfo.api", {});
    EXPECT_EQ(r.body, "[1,2]");
    // Set as "X-Demo" and looked up as "x-demo", so the reply's header names are found in lower
    // case.
    EXPECT_EQ(r.header("x-demo"), "yes");
  }
  api.clearScripts();
  EXPECT_EQ(parseJson(post("client/rapidauditinfo.api", {}).body)["result"], "success");
}

// Uploads two files, then reads the logged request piece by piece, and ends with a form POST and a
// GET to compare what the log keeps of each.
TEST_F(AppApiServerTest, RequestLogKeepsFieldsHeadersCookiesAndParts) {
  const std::string key = signIn();
  // Drops the sign-in from the log so that what is read below belongs to this test's own requests.
  box.appApi().log().clear();
  Options options;
  options.headers = {"User-Agent: Demo OrvantaParent/1.0.0"};
  // The ov_session value here is not the session key, yet the upload must succeed: the signed
  // session_key field is what identifies the caller.
  options.cookie = "sid=30001; ov_session=abc";
  // The sizes have to match the parts sent below: "JPG" is 3 bytes and "MP3!" is 4. The last
  // argument, false, gives a form without the "channel" field, which the log check further down
  // relies on.
  const Fields fields =
      signedFields({{"session_key", key}, {"file_info", R"([{"size":3,"type":"IMAGE"},{"size":4,"type":"AUDIO"}])"}},
                   kDefaultSigningSalt, false);
  Reply r = postMultipart(url("v1/user/file/upload.vpage"), fields,
                          {{"files", "img.jpg", "image/jpeg", "JPG"}, {"files", "record.mp3", "audio/mp3", "MP3!"}},
                          options);
  auto d = parseJson(r.body);
  ASSERT_EQ(d["result"], "success") << r.body;
  // Files are grouped by the type given in file_info, and each entry is an address from which the
  // stored bytes can be fetched.
  ASSERT_EQ(d["files"]["IMAGE"].Size(), 1u);
  ASSERT_EQ(d["files"]["AUDIO"].Size(), 1u);
  EXPECT_EQ(get(d["files"]["AUDIO"][0].GetString()).body, "MP3!");

  // Asks for the last request on this path, since fetching the stored file above was a request
  // too.
  auto rec = box.appApi().log().last("v1/user/file/upload.vpage");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->method, "POST");
  EXPECT_EQ(rec->param("session_key"), key);
  EXPECT_EQ(rec->form.count("channel"), 0u);
  EXPECT_EQ(rec->header("user-agent"), "Demo OrvantaParent/1.0.0");
  EXPECT_EQ(rec->cookie("sid"), "30001");
  EXPECT_EQ(rec->status, 200);
  // Multipart sends the plain fields as parts as well. They have no filename, so counting all
  // parts would give more than the two files.
  int files = 0;
  for (const auto& p : rec->parts)
    if (!p.filename.empty()) {
      ++files;
      EXPECT_EQ(p.name, "files");
    }
  EXPECT_EQ(files, 2);

  // A form POST records its url-encoded fields as sent; a GET its query.
  post("v1/user/login/verifycode/get.vpage", {{"user_code", "138 1234&5678"}});
  // The space and the "&" must survive: sent unescaped, the "&" would end the value at "138 1234"
  // and start a new field.
  EXPECT_EQ(box.appApi().log().last()->form.find("user_code")->second, "138 1234&5678");
  get(url("v1/appmessage/loaduserpopupmessage.vpage?a=%E4%BD%A0&b="));
  // This GET carried no signature, and the log must still hold it. The query is kept as sent, with
  // its percent escapes, while param() gives the decoded UTF-8 text.
  auto query = box.appApi().log().last();
  EXPECT_EQ(query->method, "GET");
  EXPECT_EQ(query->query, "a=%E4%BD%A0&b=");
  EXPECT_EQ(query->param("a"), "你");
  EXPECT_EQ(query->param("b"), "");
}

}  // namespace

namespace {

// An upload keeps its files only when "file_info" lists each part's length,
// in part order.
TEST_F(AppApiServerTest, UploadTakesOnlyTheFilesItsFileInfoLists) {
  const std::string key = signIn();
  // The parts are 3 and 5 bytes long and share one filename, so two kept files also prove that the
  // second does not overwrite the first.
  const std::vector<FilePart> files = {{"files", "img.jpg", "image/jpeg", "JPG"},
                                       {"files", "img.jpg", "image/jpeg", "JPEG!"}};
  struct Case {
    const char* what;
    // Empty means the field is not sent at all, which is a different case from sending text that
    // cannot be parsed.
    std::optional<std::string> info;
    bool accepted;
  };
  // The near misses are chosen to defeat looser checks. Swapped sizes still add up to 8, as does
  // the lone object with size 8, so comparing totals would accept both; sizes must match part by
  // part.
  const Case cases[] = {
      {"sizes in part order", R"([{"size":3,"type":"IMAGE"},{"size":5,"type":"IMAGE"}])", true},
      {"sizes swapped", R"([{"size":5,"type":"IMAGE"},{"size":3,"type":"IMAGE"}])", false},
      {"one part missing", R"([{"size":3,"type":"IMAGE"}])", false},
      {"one part too many", R"([{"size":3},{"size":5},{"size":0}])", false},
      {"a size as text", R"([{"size":"3"},{"size":5}])", false},
      {"no size", R"([{"type":"IMAGE"},{"size":5}])", false},
      {"not an array", R"({"size":8})", false},
      {"not JSON", "[3,5", false},
      {"no file_info", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the uploads of the previous row, so the count at the end of the loop belongs to this
    // one. The session key stays valid.
    box.appApi().reset();
    Fields fields = {{"session_key", key}};
    if (c.info)
      fields.emplace_back("file_info", *c.info);
    Reply r = postMultipart(url("v1/user/file/upload.vpage"),
                            signedFields(fields, kDefaultSigningSalt, false), files);
    auto d = parseJson(r.body);
    ASSERT_TRUE(d.IsObject()) << r.body;
    EXPECT_EQ(std::string(d["result"].GetString()) == "success", c.accepted) << r.body;
    // An upload is kept whole or not at all: the "one part missing" row describes the first file
    // correctly, and still nothing may be stored.
    EXPECT_EQ(box.appApi().uploads().size(), c.accepted ? 2u : 0u);
  }
}

// The avatar: Base64 of a JPEG only; a long form is taken whole. The user
// info then gives the picture taken as the parent's; a refused one changes
// nothing.
TEST_F(AppApiServerTest, AvatarUploadChecksTheJpegAndAnswersItsAddress) {
  const std::string key = signIn();
  // A JPEG begins with FF D8 FF and ends with FF D9. The filler between is not image data, so the
  // upload must be accepted on its markers without the picture being decoded.
  std::string jpeg = "\xFF\xD8\xFF\xE0";
  jpeg += std::string(20000, 'j');
  jpeg += "\xFF\xD9";
  // Base64 turns every 3 bytes, or the rest of them, into 4 characters: 20006 bytes make 6669
  // groups and 26676 characters. EVP_EncodeBlock also writes a NUL after them, which falls on the
  // string's own terminator. It returns the length without that NUL.
  std::string base64(4 * ((jpeg.size() + 2) / 3), '\0');
  base64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                                    reinterpret_cast<const unsigned char*>(jpeg.data()),
                                                    static_cast<int>(jpeg.size()))));
  struct Case {
    const char* what;
    std::string data;
    bool accepted;
  };
  // The good picture must come first, so that the refused rows are checked against an uploaded
  // avatar and not against the starting one. The second row is the same data with one newline
  // added, so the newline alone causes the refusal.
  const Case cases[] = {
      {"a JPEG", base64, true},
      {"line breaks", base64.substr(0, 76) + "\n" + base64.substr(76), false},
      {"not Base64", "@@@@", false},
      {"a PNG", "iVBORw0KGgo=", false},
      {"nothing", "", false},
  };
  // Holds the address the user info should give at any moment. It starts as the demo parent's
  // picture and moves on when an upload is accepted.
  std::string kept = member(
      parseJson(post("v1/parent/getUserInfo.vpage", {{"session_key", key}}).body), "img_url");
  ASSERT_NE(kept, "<none>");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = parseJson(post("v2/parent/uploadavatar.vpage",
                            {{"session_key", key}, {"user_id", "20001"}, {"avatar_dat", c.data}})
                           .body);
    ASSERT_TRUE(d.IsObject());
    EXPECT_EQ(std::string(d["result"].GetString()) == "success", c.accepted);
    EXPECT_EQ(d.HasMember("img_url"), c.accepted);
    if (c.accepted) {
      // Compares every byte of the stored file with the original, which would catch a long form
      // cut short on the way.
      EXPECT_EQ(get(d["img_url"].GetString()).body, jpeg);
      kept = d["img_url"].GetString();
    }
    auto info = parseJson(post("v1/parent/getUserInfo.vpage", {{"session_key", key}}).body);
    EXPECT_EQ(member(info, "img_url"), kept);
  }
}

}  // namespace

namespace {

// The avatar form's limit: a form of the limit's length is taken; one a byte
// or more longer is read to its end, not kept, and answered that the
// picture is too large (HTTP 200, so the app shows the message); the
// server goes on answering. The default limit takes the largest avatar the
// app sends from a picture its decoders accept.
TEST_F(AppApiServerTest, AnAvatarFormOverTheLimitIsAnsweredThatThePictureIsTooLarge) {
  // Works out the longest form a picture can need: 3 bytes a pixel, 4 characters for each 3 bytes,
  // and each character at worst escaped as three ("%2B"). For 100 pixels that is 3 * 4 * 100 =
  // 1200 bytes.
  EXPECT_GE(SandboxServer::kMaxFormBytes,
            3 * 4 * ((3 * SandboxServer::kMaxPicturePixels + 2) / 3));
  EXPECT_EQ(box.appApi().maxFormBytes(), SandboxServer::kMaxFormBytes);
  const std::string key = signIn();
  const std::string jpeg = "\xFF\xD8\xFF\xE0" + std::string(30000, 'j') + "\xFF\xD9";
  std::string base64(4 * ((jpeg.size() + 2) / 3), '\0');
  base64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                                    reinterpret_cast<const unsigned char*>(jpeg.data()),
                                                    static_cast<int>(jpeg.size()))));
  const Fields form = signedFields(
      {{"session_key", key}, {"user_id", "20001"}, {"avatar_dat", base64}}, kDefaultSigningSalt);
  // The form is signed once and reused, so its encoded length is the same in every pass and the
  // limits below can be set exactly around it.
  const size_t length = formEncode(form).size();
  // Keeps the fixed limits in the table meaningful: with more than 40000 bytes, a limit of 8192 is
  // certain to be passed more than twice over.
  ASSERT_GT(length, 40000u);
  const std::string path = "v2/parent/uploadavatar.vpage";
  struct Case {
    size_t limit;
    bool taken;
  };
  // The limit is inclusive: length is taken, length - 1 is not. The rows near length / 2 sit on
  // the point where reading stops. With a length of 41000, a limit of 20500 is read to the end
  // (41000 is not more than 41000), while 20499 is cut off (41000 is more than 40998).
  const Case cases[] = {{length, true},          {length + 1, true},       {length * 3, true},
                        {length - 1, false},     {length - 2, false},      {length / 2, false},
                        {length / 2 + 1, false}, {length / 2 - 1, false},  {8192, false},
                        {1, false},              {length - 4096, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    box.appApi().setMaxFormBytes(c.limit);
    // Counted before sending, so the wait below looks for this request and is not satisfied by an
    // earlier pass.
    const size_t logged = box.appApi().log().count(path);
    Reply r = postForm(url(path), form);
    // Past twice the limit the read stops: the answer may not reach the
    // client, which is still sending.
    if (length > 2 * c.limit) {
      // Which of the two happens depends on timing. If the answer gets through it must be the 413
      // with the usual body; if not, the broken connection must show as a send error, a receive
      // error or an empty reply, and not as a timeout, for instance.
      if (r.code == CURLE_OK) {
        EXPECT_EQ(r.status, 413);
        EXPECT_EQ(r.body, AppApiServer::kPictureTooLarge);
      } else {
        EXPECT_TRUE(r.code == CURLE_SEND_ERROR || r.code == CURLE_RECV_ERROR ||
                    r.code == CURLE_GOT_NOTHING)
            << curl_easy_strerror(r.code);
      }
    } else {
      // Up to twice the limit the server reads the form to its end, so the client finishes sending
      // and must receive a proper answer.
      ASSERT_EQ(r.code, CURLE_OK);
      EXPECT_EQ(r.status, 200);
      auto d = parseJson(r.body);
      ASSERT_TRUE(d.IsObject()) << r.body;
      if (c.taken) {
        EXPECT_EQ(d["result"], "success");
        EXPECT_EQ(get(d["img_url"].GetString()).body, jpeg);
      } else {
        EXPECT_EQ(r.body, AppApiServer::kPictureTooLarge);
      }
    }
    // Logged, without the form it did not keep.
    ASSERT_TRUE(box.appApi().log().waitForCount(logged + 1, path));
    // The wait above is needed because a cut connection can return control to the test before the
    // server has written its log entry.
    auto last = box.appApi().log().last(path);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->body.empty(), !c.taken);
    // The server answers on.
    auto info = parseJson(post("v1/parent/getUserInfo.vpage", {{"session_key", key}}).body);
    // This form is also longer than the smallest limit of 1 byte, and it must still succeed: the
    // lowered limit may not shut out this path.
    EXPECT_EQ(info["result"], "success");
  }
  box.appApi().setMaxFormBytes(SandboxServer::kMaxFormBytes);
}

}  // namespace
