// The IM service's REST side, called with libcurl, and its model shared with
// the sync server.

#include <gtest/gtest.h>

#include <string>

#include "app/StartupSettings.h"
#include "platform/dispatch/Clock.h"
#include "tests/support/SandboxSuite.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"
#include "tests/tools/sandbox/Curl.h"
#include "tests/tools/sandbox/RawImClient.h"
#include "tools/sandbox/ImRestServer.h"

namespace {

using namespace sandbox_test;
using sandbox::ImModel;
using sandbox::ImRestServer;

constexpr const char* kParent = "ovp20001";
constexpr const char* kParentPassword = "ov20001im";

std::string body(const std::string& user, const std::string& password) {
  return R"({"grant_type":"password","username":")" + user + R"(","password":")" + password + "\"}";
}

class ImRestServerTest : public ovtest::SandboxSuite<::testing::Test> {
 protected:
  ImRestServer& rest() { return box->imRest(); }
  ImModel& model() { return box->imModel(); }
  std::string app() const { return box->imRest().appBase(StartupSettings::kIMAppKeyProduction); }

  std::string tokenOf(const std::string& user, const std::string& password) {
    const Reply r = postRaw(app() + "/token", body(user, password), json());
    const auto doc = parseJson(r.body);
    return doc.IsObject() && doc.HasMember("access_token") ? doc["access_token"].GetString() : "";
  }
  static Options json(const std::string& token = {}) {
    Options o;
    o.headers = {"Content-Type: application/json", "Accept: application/json"};
    if (!token.empty()) o.headers.push_back("Authorization: Bearer " + token);
    return o;
  }
  static std::string error(const Reply& r) {
    const auto doc = parseJson(r.body);
    return doc.IsObject() && doc.HasMember("error") ? doc["error"].GetString() : "<none>";
  }
};

TEST_F(ImRestServerTest, TokenGrantAnswersTheModelsUsers) {
  struct Case {
    const char* what;
    std::string path, body;
    long status;
    const char* error;
  };
  const Case cases[] = {
      {"right password", "/token", body(kParent, kParentPassword), 200, "<none>"},
      {"wrong password", "/token", body(kParent, "nope"), 400, "invalid_grant"},
      {"unknown user", "/token", body("nobody", "x"), 404, "invalid_grant"},
      {"other grant", "/token", R"({"grant_type":"client_credentials"})", 400,
       "unsupported_grant_type"},
      {"not JSON", "/token", "grant_type=password", 400, "illegal_argument"},
  };
  for (const Case& c : cases) {
    const Reply r = postRaw(app() + c.path, c.body, json());
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(error(r), c.error) << c.what;
    // Neither the password nor a token is echoed in an error.
    EXPECT_EQ(r.body.find("nope"), std::string::npos) << c.what;
  }
  const Reply other = postRaw(rest().baseUrl() + "other/app/token", body(kParent, kParentPassword), json());
  EXPECT_EQ(other.status, 404);
  EXPECT_EQ(error(other), "organization_application_not_found");

  const Reply ok = postRaw(app() + "/token", body(kParent, kParentPassword), json());
  const auto doc = parseJson(ok.body);
  const std::string token = doc["access_token"].GetString();
  EXPECT_EQ(model().userOfToken(token), kParent);
  EXPECT_EQ(std::string(doc["user"]["username"].GetString()), kParent);
}

TEST_F(ImRestServerTest, RegistrationCreatesUsersAndRefusesBadOnes) {
  const Reply created = postRaw(app() + "/users", R"({"username":"newdad","password":"pw1"})", json());
  EXPECT_EQ(created.status, 200) << created.body;
  EXPECT_FALSE(tokenOf("newdad", "pw1").empty());

  struct Case {
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {R"({"username":"newdad","password":"pw2"})", "duplicate_unique_property_exists"},
      {R"({"username":"bad name","password":"pw"})", "illegal_argument"},
      {R"({"username":"someone","password":""})", "illegal_argument"},
      {R"(["newdad"])", "illegal_argument"},
  };
  for (const Case& c : cases) {
    const Reply r = postRaw(app() + "/users", c.body, json());
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(error(r), c.error) << c.body;
  }
  EXPECT_EQ(model().checkPassword("newdad", "pw1"), sandbox::ImLogin::kOk);
}

TEST_F(ImRestServerTest, AuthorisedRoutesWantALiveTokenOfTheModel) {
  const std::string token = tokenOf(kParent, kParentPassword);
  const std::string url = app() + "/users/" + kParent;
  EXPECT_EQ(get(url, json(token)).status, 200);
  EXPECT_EQ(get(url, json()).status, 401);
  EXPECT_EQ(get(url, json("YWMtunknown")).status, 401);

  // "401 once, then normal" is a status fault for one request.
  rest().setFault("/orvanta/orvantaparent/users/ovp20001", sandbox::Fault{.status = 401}, 1);
  EXPECT_EQ(get(url, json(token)).status, 401);
  EXPECT_EQ(get(url, json(token)).status, 200);

  // Tokens expire on the clock.
  model().setTokenLifetime(1000);
  dispatch::Clock::useVirtual();
  const std::string fresh = tokenOf(kParent, kParentPassword);
  EXPECT_EQ(get(url, json(fresh)).status, 200);
  dispatch::Clock::advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(get(url, json(fresh)).status, 401);
  dispatch::Clock::useReal();
}

TEST_F(ImRestServerTest, ServerListPointsAtBothIMServers) {
  const Reply r = get(rest().serverListUrl() + "?sdk_version=3.1.3&app_key=orvanta%23orvantaparent&file_version=1");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto doc = parseJson(r.body);
  const std::string restIp = "127.0.0.1:" + std::to_string(rest().port());
  EXPECT_EQ(std::string(doc["rest"]["hosts"][0]["ip"].GetString()), restIp);
  EXPECT_EQ(std::string(doc["rest"]["hosts"][0]["protocol"].GetString()), "http");
  EXPECT_EQ(std::string(doc["resolver"]["hosts"][0]["ip"].GetString()), restIp);
  EXPECT_EQ(std::string(doc["msync-im"]["hosts"][0]["ip"].GetString()), "127.0.0.1");
  EXPECT_EQ(std::string(doc["msync-im"]["hosts"][0]["port"].GetString()),
            std::to_string(box->imSync().port()));
  const long long validBefore = std::stoll(doc["valid_before"].GetString());
  EXPECT_GT(validBefore, dispatch::Clock::wallMillis() / 1000);
  const auto seen = rest().log().last("/quillon/server.json");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->param("app_key"), StartupSettings::kIMAppKeyProduction);
  EXPECT_EQ(seen->param("sdk_version"), "3.1.3");

  EXPECT_EQ(get(rest().serverListUrl()).status, 400);
  EXPECT_EQ(get(rest().serverListUrl() + "?app_key=some%23app").status, 404);
  // Tests script other lists through the landed replies.
  rest().script("/quillon/server.json", sandbox::ScriptedReply::json(R"({"deploy_name":"x"})"));
  EXPECT_EQ(get(rest().serverListUrl() + "?app_key=orvanta%23orvantaparent").body, R"({"deploy_name":"x"})");
}

TEST_F(ImRestServerTest, ATokenOfTheRestSideOpensASyncConnection) {
  const std::string token = tokenOf(kParent, kParentPassword);
  struct Case {
    const char* what;
    std::string user, auth;
    int status;  // 0: accepted
  };
  const Case cases[] = {
      {"REST token", kParent, "$t$" + token, 0},
      {"wrong token", kParent, "$t$YWMtwrong", 2},
      {"token without prefix", kParent, token, 2},
      {"unknown user, any token", "stranger", "whatever", 0},
  };
  for (const Case& c : cases) {
    RawClient client(box->imSync().port());
    const auto answer = client.provision(c.user, c.auth);
    EXPECT_EQ(answer.has_status() ? answer.status().error_code() : 0, c.status) << c.what;
  }
}

TEST(ImRestTlsTest, TheHttpsListenerAnswersClientsThatTrustTheTestCa) {
  const ovtest::TestCertificates certs = ovtest::makeTestCertificates();
  ASSERT_FALSE(certs.caPem.empty());
  const std::string dir = ovtest::makeTempDir("ov-tls");
  const std::string caFile = ovtest::writePemFile(dir, "ca.pem", certs.caPem);
  ImRestServer server(std::make_shared<ImModel>());
  server.useTls(certs.serverCertPem, certs.serverKeyPem);
  ASSERT_TRUE(server.start());
  ASSERT_EQ(server.baseUrl().rfind("https://127.0.0.1:", 0), 0u);

  Options trusting;
  trusting.caFile = caFile;
  const std::string url = server.serverListUrl() + "?app_key=orvanta%23orvantaparent";
  const Reply ok = get(url, trusting);
  EXPECT_EQ(ok.code, CURLE_OK);
  EXPECT_EQ(ok.status, 200);
  EXPECT_NE(ok.body.find("\"protocol\":\"https\""), std::string::npos);

  const Reply refused = get(url);
  EXPECT_EQ(refused.code, CURLE_PEER_FAILED_VERIFICATION);
  server.stop();
  ovtest::removeTempDir(dir);
}

}  // namespace
