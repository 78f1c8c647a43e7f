/*
 * Drives the app's HTTP client against a sandbox server, covering accepted base URLs, common
 * parameters, signing, and the way a reply turns into a success or failure callback. A typical
 * test scripts a reply for a path, sends through the blocking helper, then checks the outcome
 * together with the request the server recorded. Tests that need a session sign in first, which
 * stores the user info and cookies that later requests draw on. Configuration, hooks, user model
 * and cookie jar are reached through shared or static access, so changing one affects the requests
 * that follow in the same test.
 */
#include "app/TNetWorkManager.h"

#include <set>

#include "app/GlobalUtils.h"
#include "app/StringCategory.h"
#include "app/TUserModel.h"
#include "platform/foundation/HttpResponse.h"
#include "tests/app/AppFrameFixture.h"
#include "tests/app/AppSandboxFixture.h"

namespace {

using dispatch::RunLoop;
using sandbox::ScriptedReply;

constexpr const char* kPhone = "13800000000";
// Fallback text the client reports when a reply gives it no usable message.
constexpr const char* kFailed = "请求失败请稍后重试.";

// What one call ended with.
struct Outcome {
  // Counts success and failure callbacks together, so a request that is answered twice shows up as
  // 2.
  int calls = 0;
  bool succeeded = false;
  // Starts true and is and-ed on each callback, so a single callback off the main thread leaves it
  // false for good.
  bool onMain = true;
  ns::Value reply;
  std::string message;
};

class TNetWorkManagerTest : public AppSandboxTest<AppFrameTest> {
 protected:
  static std::string api(const std::string& path) { return AppConfig::apiBase() + path; }

  // Sends and waits for the outcome; counts every callback.
  Outcome call(const std::string& method,
               const std::string& url,
               const ns::Value& params = ns::Value()) {
    // Shared with the callbacks, so one that arrives after the wait has given up still writes to
    // live memory.
    auto o = std::make_shared<Outcome>();
    auto onMain = [o] { o->onMain = o->onMain && RunLoop::main().isMainThread(); };
    auto ok = [o, onMain](const ns::Value& reply) {
      onMain();
      ++o->calls;
      o->succeeded = true;
      o->reply = reply;
    };
    auto fail = [o, onMain](const std::string& message) {
      onMain();
      ++o->calls;
      o->message = message;
    };
    if (method == "GET")
      client->httpGetRequset(url, params, ok, fail);
    else
      client->httpPostRequset(url, params, ok, fail);
    EXPECT_TRUE(RunLoop::main().runUntil([o] { return o->calls > 0; }));
    // Runs whatever is still queued before the outcome is copied, so that a second callback would
    // be counted too.
    RunLoop::main().drain();
    return *o;
  }
  Outcome post(const std::string& url, const ns::Value& params = ns::Value()) {
    return call("POST", url, params);
  }

  // Signs in through the sandbox the way the login screen hands over.
  void signIn() {
    // This helper returns void because the ASSERT macros can only be used in functions without a
    // return value.
    Outcome o = post(api("v1/parent/verify_code_channel_c.vpage"),
                     ns::Value::dict({{"mobile", kPhone}, {"verify_code", "1234"}}));
    ASSERT_TRUE(o.succeeded) << o.message;
    auto user = TUserModel::sharedUser();
    // Being signed in takes both the stored user info and the saved cookies; leaving out either
    // step makes the isLogin check below fail.
    user->setUserInfo(o.reply);
    user->saveHttpCookies();
    ASSERT_TRUE(user->isLogin());
    // Drops the sign-in request, so the log holds only what the test itself sends.
    box->appApi().log().clear();
  }

  // Merges form and query names, so it works for POST and GET alike. Being a set, it does not show
  // where a name was sent or whether it was repeated.
  static std::set<std::string> fieldNames(const sandbox::RecordedRequest& r) {
    std::set<std::string> names;
    for (const auto& [k, v] : r.form)
      names.insert(k);
    for (const auto& [k, v] : r.queryParams)
      names.insert(k);
    return names;
  }

  std::shared_ptr<TNetWorkManager> client = TNetWorkManager::sharedClient();
};

TEST_F(TNetWorkManagerTest, BaseUrlsMustBeHttpsOrLoopback) {
  const std::pair<const char*, bool> cases[] = {
      {"https://api.orvanta.com/", true},
      {"https://api.example.net", true},
      {"http://127.0.0.1:8080/", true},
      {"http://localhost:1/", true},
      {"http://[::1]:9/", true},
      {"http://api.orvanta.com/", false},
      {"http://127.0.0.1.evil.com/", false},
      {"ftp://127.0.0.1/", false},
      {"https://", false},
      {"https://a.com/?x=1", false},
  };
  for (const auto& [url, ok] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(AppConfig::acceptableBase(url), ok);
  }
  // Starts from the default, so that the refused call below can be seen to leave the base
  // untouched.
  AppConfig::reset();
  EXPECT_EQ(AppConfig::apiBase(), AppConfig::kDefaultApiBase);
  EXPECT_EQ(AppConfig::apiBase().rfind("https://", 0), 0u);
  EXPECT_FALSE(AppConfig::setApiBase("http://api.orvanta.com/"));
  EXPECT_EQ(AppConfig::apiBase(), AppConfig::kDefaultApiBase);
  ASSERT_TRUE(AppConfig::setApiBase("https://api.example.net"));
  // A missing trailing slash is added. The api() helper relies on it, since it joins base and path
  // by plain concatenation.
  EXPECT_EQ(AppConfig::apiBase(), "https://api.example.net/");
}

TEST_F(TNetWorkManagerTest, SignedOutRequestCarriesExactlyTheCommonParameters) {
  Outcome o = post(api("client/rapidauditinfo.api"));
  EXPECT_TRUE(o.succeeded) << o.message;
  auto r = box->appApi().log().last();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method, "POST");
  // Compares the complete set of names, so an extra parameter fails as surely as a missing one.
  // There is no session_key because nobody is signed in.
  EXPECT_EQ(fieldNames(*r),
            (std::set<std::string>{"app_key", "channel", "sig", "sys", "uuid", "ver"}));
  EXPECT_EQ(r->param("app_key"), "OrvantaParent");
  EXPECT_EQ(r->param("sys"), "ios");
  EXPECT_EQ(r->param("channel"), "100000");
  EXPECT_EQ(r->param("uuid"), GlobalUtils::getDeviceIMei());
  EXPECT_EQ(r->param("ver"), kVersion);
  // Only what comes before the signature is signed.
  EXPECT_EQ(r->param("sig"), app::str::md5("app_key=OrvantaParentOrvaProdSalt"));

  // The caller's keys are signed; a key the client sets wins over the caller's.
  const ns::Value built = client->setRequestParmasDic(
      ns::Value::dict({{"page", 2}, {"sys", "android"}}), api("v1/x.vpage"));
  EXPECT_EQ(built["sys"], ns::Value("ios"));
  // The signed text is key=value pairs joined by "&", with the salt directly after the last value.
  // It holds the caller's "android", although the request itself carries "ios".
  EXPECT_EQ(built["sig"].string(),
            app::str::md5("app_key=OrvantaParent&page=2&sys=androidOrvaProdSalt"));

  // Without a bundle version the key is left out.
  ns::Bundle::main().setInfoValue("CFBundleVersion", std::nullopt);
  EXPECT_FALSE(client->setRequestParmasDic(ns::Value(), api("v1/x.vpage")).contains("ver"));
}

// The sandbox checks the signature against the fields it receives, so success means that both
// sides turned each value into the same text.
TEST_F(TNetWorkManagerTest, SandboxVerifiesTheSignatureOfEveryKindOfValue) {
  const std::string url = api("v1/user/login/verifycode/get.vpage");
  // The cases cover reserved and non-ASCII characters, integers, fractions and booleans, and keys
  // whose place depends on the sort rule: in byte order "Upper" comes before "_u" and "app_key",
  // while a sort that ignores case would put it after "n".
  const ns::Value cases[] = {
      ns::Value::dict({{"user_code", kPhone}}),
      ns::Value::dict({{"user_code", kPhone}, {"name", "张三 a&b=c+%/?#"}}),
      ns::Value::dict({{"user_code", kPhone}, {"n", 1}, {"f", 2.5}, {"flag", true}}),
      ns::Value::dict({{"user_code", kPhone}, {"n", "1"}, {"Upper", "x"}, {"_u", "y"}}),
  };
  for (const auto& params : cases) {
    SCOPED_TRACE(params.description());
    // POST carries the parameters in the form and GET in the query, so each case passes through
    // both encodings.
    for (const char* method : {"POST", "GET"}) {
      Outcome o = call(method, url, params);
      EXPECT_TRUE(o.succeeded) << method << ": " << o.message;
    }
  }
  // A number and its text sign alike.
  EXPECT_EQ(client->setRequestParmasDic(ns::Value::dict({{"n", 1}}), url)["sig"],
            client->setRequestParmasDic(ns::Value::dict({{"n", "1"}}), url)["sig"]);

  // The check is real: another salt is refused with the server's message.
  ASSERT_TRUE(AppConfig::setSigningSalt("WrongSalt123"));
  // Only the client's salt has changed, so the same parameters that passed above are now refused.
  Outcome o = post(url, cases[0]);
  EXPECT_FALSE(o.succeeded);
  EXPECT_EQ(o.message, "请求签名验证失败");
}

// The client adds its own keys and a signature to what it sends. If it wrote them into the
// caller's value, a second send would start from the additions of the first.
TEST_F(TNetWorkManagerTest, ParametersAreNotChangedSoTheyCanBeSentAgain) {
  const ns::Value params = ns::Value::dict({{"user_code", kPhone}});
  for (int i = 0; i < 2; ++i) {
    Outcome o = post(api("v1/user/login/verifycode/get.vpage"), params);
    EXPECT_TRUE(o.succeeded) << o.message;
  }
  EXPECT_EQ(params, ns::Value::dict({{"user_code", kPhone}}));
}

TEST_F(TNetWorkManagerTest, SignedInRequestsCarryTheSessionAndRestoreItsCookies) {
  signIn();
  const std::string sessionKey = sandbox::AppApiServer::sessionKeyFor(kPhone);
  EXPECT_EQ(TUserModel::sharedUser()->getSessionKey(), sessionKey);

  // Cookies lost from the jar come back from the saved session first.
  ns::HTTPCookieStorage::shared().deleteAllCookies();
  // Relaunching after the jar is emptied leaves the saved session as the source for the cookie
  // checked below.
  relaunch();
  Outcome o = call("GET", api("v1/parent/getUserInfo.vpage"));
  EXPECT_TRUE(o.succeeded) << o.message;
  auto r = box->appApi().log().last();
  ASSERT_TRUE(r);
  // The session key travels twice, as a parameter and as the ov_session cookie, and both must
  // agree.
  EXPECT_EQ(r->param("session_key"), sessionKey);
  EXPECT_EQ(r->cookie("ov_session"), sessionKey);
  // The session key is part of the signed text, unlike sys, channel, uuid and ver.
  EXPECT_EQ(r->param("sig"),
            app::str::md5("app_key=OrvantaParent&session_key=" + sessionKey + "OrvaProdSalt"));

  // The exemption list matches whole URLs only.
  const std::pair<std::string, bool> cases[] = {
      {api("v1/user/login/verifycode/get.vpage"), false},
      {api("v1/user/login/verifycode/get.vpage?from=login"), true},
      {api("v2/user/login/verifycode/get.vpage"), true},
      {api("v1/parent/applogin.vpage"), false},
      {api("v1/user/password/update.vpage"), false},
      {api("v1/parent/getUserInfo.vpage"), true},
  };
  // A true flag means the key is attached. An added query string or another version prefix already
  // makes a URL differ from its exempt entry, so the key is sent.
  for (const auto& [url, carries] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(client->setRequestParmasDic(ns::Value(), url).contains("session_key"), carries);
  }
  // The two log channels are exempt as well, so the session key is not sent to them.
  EXPECT_FALSE(client->setRequestParmasDic(ns::Value(), TNetWorkManager::crashChannelURL())
                   .contains("session_key"));
  EXPECT_FALSE(client->setRequestParmasDic(ns::Value(), TNetWorkManager::normalChannelURL())
                   .contains("session_key"));
  // Confirms with a real request what the table checked on built parameters: the server accepts
  // the exempt call without the key.
  Outcome exempt =
      post(api("v1/user/login/verifycode/get.vpage"), ns::Value::dict({{"user_code", kPhone}}));
  EXPECT_TRUE(exempt.succeeded);
  EXPECT_FALSE(box->appApi().log().last()->param("session_key"));
}

TEST_F(TNetWorkManagerTest, MatchingAuditInfoChangesNothing) {
  signIn();
  const std::string userId = *TUserModel::sharedUser()->userId();
  // The record names a version, an interface and a user, all taken from the current state so that
  // it matches. The interface is stored without the "v1/" that appears in the URL.
  ns::UserDefaults::standard()->setString(
      R"({"ver":")" + std::string(kVersion) +
          R"(","interface":"parent/getUserInfo.vpage","userid":")" + userId +
          R"(","audit":true,"urgent":true})",
      TNetWorkManager::kAuditInfoKey);
  const std::string url = api("v1/parent/getUserInfo.vpage");
  EXPECT_TRUE(TNetWorkManager::auditInfoMatches(url));
  EXPECT_FALSE(TNetWorkManager::auditInfoMatches(api("v1/parent/other.vpage")));
  // Even with a matching record and both flags set, the request goes through and the session
  // stays.
  Outcome o = post(url);
  EXPECT_TRUE(o.succeeded) << o.message;
  EXPECT_TRUE(TUserModel::sharedUser()->isLogin());
  // A record that cannot be parsed counts as no match.
  ns::UserDefaults::standard()->setString("{not json", TNetWorkManager::kAuditInfoKey);
  EXPECT_FALSE(TNetWorkManager::auditInfoMatches(url));
}

// Success needs status 200 exactly, a JSON object as body, and a result that is "success", null or
// absent. Any other outcome goes to the error callback, with the server's message if it is
// non-empty text and the fallback otherwise. The content type plays no part.
TEST_F(TNetWorkManagerTest, ReplyEnvelopeOutcomes) {
  const std::string path = "v1/test/envelope.vpage";
  const struct {
    const char* what;
    ScriptedReply reply;
    bool succeeds;
    std::string message;
  } cases[] = {
      {"success", ScriptedReply::json(R"({"result":"success","n":1})"), true, ""},
      {"no result", ScriptedReply::json(R"({"n":1})"), true, ""},
      {"null result", ScriptedReply::json(R"({"result":null,"n":1})"), true, ""},
      {"failure with message", ScriptedReply::json(R"({"result":"400","message":"余额不足"})"),
       false, "余额不足"},
      {"null message", ScriptedReply::json(R"({"result":"error","message":null})"), false, kFailed},
      {"empty message", ScriptedReply::json(R"({"result":"error","message":""})"), false, kFailed},
      {"no message", ScriptedReply::json(R"({"result":"error"})"), false, kFailed},
      {"status 201", ScriptedReply::json(R"({"result":"success"})", 201), false, kFailed},
      {"status 204", ScriptedReply::json("", 204), false, kFailed},
      {"status 500", ScriptedReply::json(R"({"result":"error","message":"m"})", 500), false,
       kFailed},
      {"html body", {200, "<html>oops</html>", "text/html", {}, {}}, false, kFailed},
      {"empty body", ScriptedReply::json(""), false, kFailed},
      {"array body", ScriptedReply::json("[1,2]"), false, kFailed},
      {"any content type", {200, R"({"result":"success"})", "text/plain", {}, {}}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    box->appApi().script(path, c.reply);
    Outcome o = post(api(path));
    // Each reply must lead to exactly one callback, whether it succeeds or fails.
    EXPECT_EQ(o.calls, 1);
    EXPECT_TRUE(o.onMain);
    EXPECT_EQ(o.succeeded, c.succeeds);
    EXPECT_EQ(o.message, c.message);
    if (c.succeeds) {
      // The field is expected only where the scripted body contains it; for the others the lookup
      // has to give nil.
      const bool hasN = c.reply.body.find("\"n\"") != std::string::npos;
      EXPECT_EQ(o.reply["n"], hasN ? ns::Value(1) : ns::Value());
    }
  }

  // With the connection dropped there is no reply to judge, yet the caller still gets one error
  // callback on the main thread.
  sandbox::Fault drop;
  drop.dropConnection = true;
  box->appApi().setFault(path, drop, 1);
  Outcome dropped = post(api(path));
  EXPECT_EQ(dropped.calls, 1);
  EXPECT_TRUE(dropped.onMain);
  EXPECT_EQ(dropped.message, kFailed);
}

TEST_F(TNetWorkManagerTest, SessionEndedSendsToLoginAfterTheErrorBlock) {
  signIn();
  std::vector<std::string> order;
  // Stands in for the login screen: it records its turn and signs the user out, so the order of
  // the two steps can be compared.
  AppHooks::setShowLogController([&] {
    order.push_back("login screen");
    TUserModel::sharedUser()->logout();
  });
  box->appApi().expireSessions();
  auto o = std::make_shared<Outcome>();
  client->httpPostRequset(
      api("v1/parent/getUserInfo.vpage"), ns::Value(),
      [&](const ns::Value&) { order.push_back("success"); },
      [&](const std::string& message) { order.push_back("error: " + message); });
  // Waits for two entries because the error block and the hook each add one; stopping at the first
  // would miss the hook.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return order.size() >= 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"error: 登录已失效，请重新登录", "login screen"}));
  EXPECT_FALSE(TUserModel::sharedUser()->isLogin());

  // Without the hook the session still ends; a numeric 900 counts the same.
  box->appApi().expireSessions(false);
  // With the hook gone, nothing in the test calls logout, so the sign-out checked below has to
  // come from the client.
  AppHooks::reset();
  signIn();
  box->appApi().script("v1/test/expired.vpage", ScriptedReply::json(R"({"result":900})"));
  Outcome expired = post(api("v1/test/expired.vpage"));
  // The scripted reply has no message, so the fallback text is reported even though the session
  // ended.
  EXPECT_EQ(expired.message, kFailed);
  EXPECT_FALSE(TUserModel::sharedUser()->isLogin());
  EXPECT_TRUE(ns::HTTPCookieStorage::shared().allCookies().empty());
}

// A "900" for a request sent before the parent signed out and in again
// ends nothing: that session is gone, the new one stays.
TEST_F(TNetWorkManagerTest, ASessionEndedReplyFromBeforeTheLastSignOutKeepsTheNewSession) {
  signIn();
  int loginScreens = 0;
  AppHooks::setShowLogController([&] {
    ++loginScreens;
    TUserModel::sharedUser()->logout();
  });
  box->appApi().script("v1/test/late.vpage", ScriptedReply::json(R"({"result":"900"})"));
  std::string message;
  // An empty message is replaced by a marker, because the wait below takes an empty string to mean
  // that no answer has come yet.
  client->httpPostRequset(
      api("v1/test/late.vpage"), ns::Value(), [](const ns::Value&) {},
      [&](const std::string& m) { message = m.empty() ? "(empty)" : m; });
  // Its reply is handled on the main queue, which has not run yet.
  TUserModel::sharedUser()->logout();
  // Signing in pumps the main queue, so the old reply may be handled during this call or after it;
  // neither may disturb the new session.
  signIn();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !message.empty(); }));
  // Gives a login hook queued behind the error block the chance to run before the counter is read.
  RunLoop::main().drain();
  EXPECT_EQ(message, kFailed);
  EXPECT_EQ(loginScreens, 0);
  EXPECT_TRUE(TUserModel::sharedUser()->isLogin());
  // The hook refers to a local counter, so it has to be removed before the test returns.
  AppHooks::reset();
}

TEST_F(TNetWorkManagerTest, LogoutClearsCookiesTheServerSetAfterTheSave) {
  signIn();
  ScriptedReply reply = ScriptedReply::json(R"({"result":"success"})");
  // This cookie arrives after signIn() saved the list, so it is in the jar but not in the saved
  // copy. A logout that deleted only saved cookies would leave it behind.
  reply.headers = {{"Set-Cookie", "late=1; Path=/"}};
  box->appApi().script("v1/test/cookie.vpage", reply);
  ASSERT_TRUE(post(api("v1/test/cookie.vpage")).succeeded);
  auto names = [] {
    std::set<std::string> out;
    for (const auto& c : ns::HTTPCookieStorage::shared().allCookies())
      out.insert(c.name);
    return out;
  };
  ASSERT_EQ(names(), (std::set<std::string>{"late", "ov_session"}));
  ASSERT_EQ(TUserModel::sharedUser()->httpCookies()->size(), 1u);  // only the saved one

  TUserModel::sharedUser()->logout();
  EXPECT_TRUE(names().empty());
  // With the session gone the server refuses the request, and the recorded request shows that no
  // session cookie was sent.
  Outcome o = post(api("v1/parent/getUserInfo.vpage"));
  EXPECT_EQ(o.message, "登录已失效，请重新登录");
  EXPECT_FALSE(box->appApi().log().last()->cookie("ov_session"));
}

// An error envelope with status 200 is still a success here, and the body is handed over
// unchanged. A "success" body with status 500 fails.
TEST_F(TNetWorkManagerTest, LogChannelRepliesAreJudgedByStatusOnly) {
  auto& log = box->logServer();
  log.script("log", ScriptedReply::json(R"({"result":"error","message":"ignored"})"));
  Outcome o = post(TNetWorkManager::normalChannelURL());
  EXPECT_TRUE(o.succeeded);
  EXPECT_EQ(o.reply["result"], ns::Value("error"));

  log.script("log", ScriptedReply::json(R"({"result":"success"})", 500));
  Outcome failed = post(TNetWorkManager::crashChannelURL());
  EXPECT_FALSE(failed.succeeded);
  EXPECT_EQ(failed.message, kFailed);
}

TEST_F(TNetWorkManagerTest, UserAgentGainsTheAppSuffixOnce) {
  const std::string suffix = std::string(" OrvantaParent/") + kVersion;
  // Sent twice on purpose: a suffix appended per request would appear twice in the second one.
  post(api("client/rapidauditinfo.api"));
  post(api("client/rapidauditinfo.api"));
  const std::string ua = box->appApi().log().last()->header("user-agent").value_or("");
  EXPECT_EQ(ua, client->userAgent());
  ASSERT_GE(ua.size(), suffix.size());
  EXPECT_EQ(ua.substr(ua.size() - suffix.size()), suffix);
  // The first and last positions are equal only if the name occurs once; the suffix check above
  // rules out that it is missing.
  EXPECT_EQ(ua.find("OrvantaParent"), ua.rfind("OrvantaParent"));
}

TEST_F(TNetWorkManagerTest, SynchronousRequestSendsAnEncodedSignedFormAndSkipsTheEnvelope) {
  ns::Error error;
  const ns::Value params = ns::Value::dict({{"user_code", kPhone}, {"name", "a&b=c 张"}});
  ns::Value reply =
      client->httpRequset(api("v1/user/login/verifycode/get.vpage"), "POST", params, &error);
  EXPECT_EQ(reply["result"], ns::Value("success")) << reply.description();
  auto r = box->appApi().log().last();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->param("name"), "a&b=c 张");
  // Within the value, "&" becomes %26, "=" becomes %3D, the space becomes %20 and the last
  // character its three UTF-8 bytes, so the value cannot be split into further fields.
  EXPECT_NE(r->body.find("name=a%26b%3Dc%20%E5%BC%A0"), std::string::npos) << r->body;
  // The form must not begin with a separator in front of its first pair.
  EXPECT_NE(r->body.front(), '&');

  // No envelope handling: a "900" comes back as it is and ends nothing.
  signIn();
  box->appApi().script("v1/test/sync.vpage", ScriptedReply::json(R"({"result":"900"})"));
  reply = client->httpRequset(api("v1/test/sync.vpage"), "POST", ns::Value(), &error);
  EXPECT_EQ(reply["result"], ns::Value("900"));
  EXPECT_TRUE(TUserModel::sharedUser()->isLogin());

  // A body that is not JSON gives nil and a read error, so callers need the error to tell it from
  // other failures.
  box->appApi().script("v1/test/sync.vpage", {200, "<html>", "text/html", {}, {}});
  reply = client->httpRequset(api("v1/test/sync.vpage"), "POST", ns::Value(), &error);
  EXPECT_TRUE(reply.isNil());
  EXPECT_EQ(error.code, ns::kReadCorruptError);

  // Cleared so that the next check cannot see the error left by the previous call.
  error = {};
  // Nothing is expected to listen on this loopback port, so the failure comes from the connection
  // and carries the URL error domain.
  reply = client->httpRequset("http://127.0.0.1:1/v1/closed.vpage", "POST", ns::Value(), &error);
  EXPECT_TRUE(reply.isNil());
  EXPECT_EQ(error.domain, ns::kURLErrorDomain);
}

}  // namespace
