/*
 * Checks the media HTTP client against a sandbox API: the parameters it adds and signs, how each
 * kind of bad reply turns into a code and a user text, file upload, and the end of a session.
 * Callbacks are gathered in a shared Outcome; post() and upload() start a request, and wait()
 * holds until a callback arrives. Where a test needs a real session key, signIn() has to run
 * first, since it stores the user and cookies that later requests draw on.
 */
#include "app/MediaHttpClient.h"

#include "app/Common/TMyPopAskView.h"
#include "app/GlobalUtils.h"
#include "app/TUserModel.h"
#include "kit/Additions/DeviceAdditions.h"
#include "platform/foundation/HttpSession.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Window.h"
#include "tests/app/SandboxFrameFixture.h"

namespace {

using sandbox::Fault;
using sandbox::ScriptedReply;

constexpr const char* kPath = "v1/media/test.vpage";

// Holds what the callbacks reported. The call count covers both kinds, so a request that reports
// twice, or both ways, is noticed.
struct Outcome {
  int calls = 0;
  bool succeeded = false;
  ns::Value reply;
  int64_t code = 0;
  ns::Error error;
  std::string message;
};

class MediaHttpClientTest : public SandboxFrameTest {
 protected:
  static std::string api(const std::string& path) { return AppConfig::apiBase() + path; }

  // The lambda owns a share of the Outcome, so a callback that arrives after the wait has ended
  // still writes to live memory.
  static MediaHttpClient::Success onSuccess(const std::shared_ptr<Outcome>& o) {
    return [o](const ns::Value& reply) {
      ++o->calls;
      o->succeeded = true;
      o->reply = reply;
    };
  }
  static MediaHttpClient::Failure onFailure(const std::shared_ptr<Outcome>& o) {
    return [o](int64_t code, const ns::Error& error, const std::string& message) {
      ++o->calls;
      o->code = code;
      o->error = error;
      o->message = message;
    };
  }
  static Outcome wait(const std::shared_ptr<Outcome>& o) {
    EXPECT_TRUE(waitFor([o] { return o->calls > 0; }));
    // One more drain gives a repeated callback the chance to run before the count is compared with
    // 1.
    dispatch::RunLoop::main().drain();
    EXPECT_EQ(o->calls, 1);
    return *o;
  }
  static Outcome post(const std::string& url, const ns::Value& params = {}, bool cookies = true) {
    auto o = std::make_shared<Outcome>();
    MediaHttpClient::httpPostNetWorkRequset(url, params, {}, onSuccess(o), onFailure(o), cookies);
    return wait(o);
  }
  static Outcome upload(const std::string& url,
                        const std::vector<OVFileConfig>& files,
                        const ns::Value& params = {}) {
    auto o = std::make_shared<Outcome>();
    MediaHttpClient::httpUpload(url, params, {}, files, onSuccess(o), onFailure(o),
                                [](int64_t, int64_t, int64_t) {});
    return wait(o);
  }

  void signIn() {
    // No session exists yet, so the cookies flag is off and session_key is left out of the sign-in
    // request.
    Outcome o = post(api("v1/parent/verify_code_channel_c.vpage"),
                     ns::Value::dict({{"mobile", "13800000000"}, {"verify_code", "1234"}}), false);
    ASSERT_TRUE(o.succeeded) << o.message;
    TUserModel::sharedUser()->setUserInfo(o.reply);
    TUserModel::sharedUser()->saveHttpCookies();
    // Drops the sign-in call from the log, so that a test sees its own requests alone.
    box->appApi().log().clear();
  }
};

TEST_F(MediaHttpClientTest, ParameterSetHasNoChannelAndTheKitDeviceId) {
  const ns::Value caller = ns::Value::dict({{"pid", 3}});
  const ns::Value p = MediaHttpClient::getRequestparams(caller, {}, true);
  // The caller's dictionary still has its single entry: the extra parameters go into a separate
  // value.
  EXPECT_EQ(caller.count(), 1u);
  EXPECT_EQ(p["app_key"], "OrvantaParent");
  EXPECT_FALSE(p.contains("channel"));
  EXPECT_EQ(p["sys"], "ios");
  EXPECT_EQ(p["uuid"], ov::device::getDeviceIMei());
  EXPECT_NE(p["uuid"], GlobalUtils::getDeviceIMei());
  EXPECT_EQ(p["ver"], kVersion);
  // Signed out with the cookies flag: an empty session key, and it is signed.
  EXPECT_EQ(p["session_key"], "");
  // The signature is that of pid, app_key and session_key alone; sys, uuid and ver stay outside
  // it. Signing them as well would change sig and break the comparison below.
  ns::Value signedPart =
      ns::Value::dict({{"pid", 3}, {"app_key", "OrvantaParent"}, {"session_key", ""}});
  EXPECT_EQ(p["sig"], GlobalUtils::getSingMd5(signedPart));

  const ns::Value noCookies = MediaHttpClient::getRequestparams(caller, {}, false);
  EXPECT_FALSE(noCookies.contains("session_key"));
}

TEST_F(MediaHttpClientTest, SignedRequestSucceedsAgainstTheApi) {
  signIn();
  const std::string key = TUserModel::sharedUser()->getSessionKey();
  ASSERT_FALSE(key.empty());
  Outcome o = post(api("v1/parent/getUserInfo.vpage"));
  ASSERT_TRUE(o.succeeded) << o.message;
  auto req = box->appApi().log().last();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->param("session_key"), key);
  EXPECT_FALSE(req->param("channel"));
  EXPECT_EQ(req->param("uuid"), ov::device::getDeviceIMei());
}

TEST_F(MediaHttpClientTest, FailureCodesAndTexts) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    Fault fault;
    int64_t code;
    std::string message;  // empty: checked by prefix below
    std::string prefix;
  };
  // Two codes are told apart. 30001 covers a failing result, status 201, an empty body and an
  // array, and its text ends in the result, the status or the code itself. 30002 covers status 500
  // and a body that is not JSON. A success result does not outweigh the status: with 201 the
  // request still fails, and 201 appears in the text.
  const Case cases[] = {
      {"failing result",
       ScriptedReply::json(R"({"result":"E1","message":"bad"})"),
       {},
       30001,
       "bad(E1)",
       ""},
      {"empty message",
       ScriptedReply::json(R"({"result":"E2","message":null})"),
       {},
       30001,
       "网络未连接，请检查后重试.(E2)",
       ""},
      {"numeric result",
       ScriptedReply::json(R"({"result":7,"message":"m"})"),
       {},
       30001,
       "m(7)",
       ""},
      {"status 201",
       ScriptedReply::json(R"({"result":"success"})", 201),
       {},
       30001,
       "数据异常,请稍后重试.(201)",
       ""},
      {"status 500",
       ScriptedReply::json(R"({"result":"success"})", 500),
       {},
       30002,
       "",
       "网络异常，请检查后重试.("},
      {"not json", ScriptedReply::json("{}"), Fault{.nonJsonBody = true}, 30002, "",
       "网络异常，请检查后重试.("},
      {"empty body", ScriptedReply::json("{}"), Fault{.emptyBody = true}, 30001,
       "服务器异常，请稍后重试(30001)", ""},
      {"array reply", ScriptedReply::json("[1]"), {}, 30001, "服务器异常，请稍后重试(30001)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    box->appApi().script(kPath, c.reply);
    box->appApi().setFault(kPath, c.fault, 1);
    Outcome o = post(api(kPath));
    EXPECT_FALSE(o.succeeded);
    EXPECT_EQ(o.code, c.code);
    if (!c.message.empty()) {
      EXPECT_EQ(o.message, c.message);
    } else {
      EXPECT_EQ(o.message.rfind(c.prefix, 0), 0u) << o.message;
    }
    // For 30002 the number in brackets is the underlying error's code rather than 30002, which is
    // why the table holds just the text before it.
    if (c.code == 30002) {
      EXPECT_EQ(o.message, c.prefix + std::to_string(o.error.code) + ")");
    }
  }
  // The reply's own message is the error's domain.
  box->appApi().script(kPath, ScriptedReply::json(R"({"result":"E1","message":"bad"})"));
  Outcome o = post(api(kPath));
  EXPECT_EQ(o.error.domain, "bad");
  EXPECT_EQ(o.error.code, 30001);
}

TEST_F(MediaHttpClientTest, NoNetworkFailsAtOnceWithoutSending) {
  svc::Reachability::shared().setNetworkKind(svc::Reachability::kKindNone);
  auto o = std::make_shared<Outcome>();
  // The failure callback runs inside the call itself, so the count is read without waiting, and no
  // task comes back because nothing was sent.
  auto task =
      MediaHttpClient::httpPostNetWorkRequset(api(kPath), {}, {}, onSuccess(o), onFailure(o));
  EXPECT_EQ(task, nullptr);
  ASSERT_EQ(o->calls, 1);
  EXPECT_EQ(o->code, 30000);
  EXPECT_EQ(o->message, "网络未连接，请检查后重试.(30000)");
  EXPECT_EQ(o->error.domain, "网络未连接，请检查后重试.");
  EXPECT_EQ(box->appApi().log().size(), 0u);
}

TEST_F(MediaHttpClientTest, UploadSendsFilesAndUsesItsOwnTexts) {
  signIn();
  // The content starts with two bytes that are not valid UTF-8, so it must travel as raw bytes. It
  // is 14 bytes long, which makes file_info [{"size":14,"type":"IMAGE"}].
  OVFileConfig file{"\xff\xd8 image bytes", "files", "photo.jpg", "image/jpeg"};
  // The sandbox's upload route takes the files listed in "file_info" only.
  const std::string info = R"([{"size":)" + std::to_string(file.fileData.size()) + R"(,"type":"IMAGE"}])";
  Outcome ok = upload(api("v1/user/file/upload.vpage"), {file},
                      ns::Value::dict({{"kind", "hw"}, {"file_info", info}}));
  ASSERT_TRUE(ok.succeeded) << ok.message;
  EXPECT_EQ(ok.reply["files"]["IMAGE"].count(), 1u);
  auto req = box->appApi().log().last("v1/user/file/upload.vpage");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->param("kind"), "hw");
  EXPECT_TRUE(req->param("sig"));
  bool sawFile = false;
  for (const auto& part : req->parts)
    if (part.name == "files" && part.filename == "photo.jpg" && part.content == file.fileData)
      sawFile = true;
  EXPECT_TRUE(sawFile);

  // Uploads word these failures differently from plain requests. An array has no result to quote,
  // so the text ends in 30001; a failing dictionary with an empty message quotes its result, E3.
  const std::pair<const char*, const char*> cases[] = {
      {"[1,2]", "提交失败，请稍后重试.(30001)"},
      {R"({"result":"E3","message":""})", "提交失败，请稍后重试.(E3)"},
  };
  for (const auto& [body, message] : cases) {
    SCOPED_TRACE(body);
    box->appApi().script(kPath, ScriptedReply::json(body));
    Outcome o = upload(api(kPath), {file});
    EXPECT_EQ(o.code, 30001);
    EXPECT_EQ(o.message, message);
  }
}

TEST_F(MediaHttpClientTest, SessionEndAsksBeforeGoingToTheLoginScreen) {
  auto window = std::make_shared<ui::Window>();
  window->makeKeyAndVisible();
  int loginShown = 0;
  AppHooks::setShowLogController([&] { ++loginShown; });
  box->appApi().script(kPath, ScriptedReply::json(R"({"result":"900","message":"登录已失效"})"));

  Outcome o = post(api(kPath));
  EXPECT_EQ(o.code, 30001);
  // The caller gets an empty message and so has nothing of its own to show while the dialog
  // carries the reply's words. Those words also remain in the error's domain.
  EXPECT_EQ(o.message, "");
  EXPECT_EQ(o.error.domain, "登录已失效");
  EXPECT_EQ(loginShown, 0);

  auto asks = ui::testing::findAll<TMyPopAskView>(window);
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0]->detailLabel()->text(), "登录已失效");
  // The login screen is opened by this button and not by the failed request.
  ASSERT_TRUE(ui::testing::tapButton(window, "确定"));
  EXPECT_EQ(loginShown, 1);
  EXPECT_TRUE(ui::testing::findAll<TMyPopAskView>(window).empty());
}

TEST_F(MediaHttpClientTest, UrgentFlagAndErrorRecord) {
  // The text "success" and the number 1 count as urgent; the text "0", a missing key and a reply
  // that is an array do not.
  const std::pair<ns::Value, bool> cases[] = {
      {ns::Value::dict({{"urgent", "success"}}), true},
      {ns::Value::dict({{"urgent", 1}}), true},
      {ns::Value::dict({{"urgent", "0"}}), false},
      {ns::Value::dict(), false},
      {ns::Value::array(), false},
  };
  for (const auto& [reply, urgent] : cases)
    EXPECT_EQ(MediaHttpClient::checkUrgent(reply), urgent) << reply.description();

  // The client's own code goes to err_code; the lower-level one, here -1004, sits with the address
  // under etc.
  const ns::Value r = MediaHttpClient::upLoadNetLog("m", 30002, -1004, "u");
  EXPECT_EQ(r["err_code"], 30002);
  EXPECT_EQ(r["msg"], "m");
  EXPECT_EQ(r["etc"]["code"], -1004);
  EXPECT_EQ(r["etc"]["requesturl"], "u");
}

}  // namespace
