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
#include "im/protocol/generated/messagebody.pb.h"
#include "im/protocol/generated/mucbody.pb.h"
#include "im/protocol/generated/rosterbody.pb.h"
#include "im/protocol/generated/statisticsbody.pb.h"
#include "tests/tools/sandbox/RawImClient.h"
#include "tools/sandbox/ImRestServer.h"

namespace {

using namespace sandbox_test;
using sandbox::ImModel;
using sandbox::ImRestServer;

// An account the model already holds when a test starts; nothing here registers it, so name and
// password must match the model's own data.
constexpr const char* kParent = "ovp20001";
constexpr const char* kParentPassword = "ov20001im";

// Builds the password grant by pasting the values in unescaped, so they must not contain quotes or
// backslashes. body("a", "b") gives {"grant_type":"password","username":"a","password":"b"}.
std::string body(const std::string& user, const std::string& password) {
  return R"({"grant_type":"password","username":")" + user + R"(","password":")" + password + "\"}";
}

// Reaches the REST server and the model of one sandbox, so a test can change something over HTTP
// and check it in the model, or the other way round.
class ImRestServerTest : public ovtest::SandboxSuite<::testing::Test> {
 protected:
  ImRestServer& rest() { return box->imRest(); }
  ImModel& model() { return box->imModel(); }
  // The URL prefix of the app's routes. The key "orvanta#orvantaparent" becomes the path
  // "/orvanta/orvantaparent", to which tests add "/token", "/users" and so on.
  std::string app() const { return box->imRest().appBase(StartupSettings::kIMAppKeyProduction); }

  // Signs in over HTTP and returns the token. A refused sign-in gives "" instead of failing here;
  // json() then leaves the Authorization header out, so the mistake shows up as a 401 in a later
  // request.
  std::string tokenOf(const std::string& user, const std::string& password) {
    const Reply r = postRaw(app() + "/token", body(user, password), json());
    const auto doc = parseJson(r.body);
    return doc.IsObject() && doc.HasMember("access_token") ? doc["access_token"].GetString() : "";
  }
  // An empty token adds no Authorization header, which is how tests send requests without a
  // sign-in.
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
  // A wrong password and an unknown user share the error name and differ only in status, 400
  // against 404, so both columns are needed to tell them apart.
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
  // The credentials are good; only the organisation and app in the path are wrong, so the 404 has
  // to come from the path.
  const Reply other = postRaw(rest().baseUrl() + "other/app/token", body(kParent, kParentPassword), json());
  EXPECT_EQ(other.status, 404);
  EXPECT_EQ(error(other), "organization_application_not_found");

  const Reply ok = postRaw(app() + "/token", body(kParent, kParentPassword), json());
  const auto doc = parseJson(ok.body);
  const std::string token = doc["access_token"].GetString();
  // The token must lead back to its user inside the model, since the other routes and the sync
  // server check it there.
  EXPECT_EQ(model().userOfToken(token), kParent);
  EXPECT_EQ(std::string(doc["user"]["username"].GetString()), kParent);
}

TEST_F(ImRestServerTest, RegistrationCreatesUsersAndRefusesBadOnes) {
  const Reply created = postRaw(app() + "/users", R"({"username":"newdad","password":"pw1"})", json());
  EXPECT_EQ(created.status, 200) << created.body;
  // A registered user can sign in straight away with the password just given.
  EXPECT_FALSE(tokenOf("newdad", "pw1").empty());

  struct Case {
    const char* body;
    const char* error;
  };
  // A name already taken, a space in a name, an empty password, and an array where an object is
  // wanted. All give 400, so the error name is what tells the duplicate from malformed input.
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
  // The refused duplicate carried "pw2"; the first password must still hold, so a refusal may not
  // overwrite the account.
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
  // With the virtual clock, time moves only by advance(), so the expiry is exact and needs no
  // waiting. The token works at 0 ms and is refused at 1000 ms, so the end of the lifetime no
  // longer counts as valid.
  dispatch::Clock::useVirtual();
  const std::string fresh = tokenOf(kParent, kParentPassword);
  EXPECT_EQ(get(url, json(fresh)).status, 200);
  dispatch::Clock::advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(get(url, json(fresh)).status, 401);
  // The clock is switched by static calls and the change would reach later tests in this process,
  // so it is put back.
  dispatch::Clock::useReal();
}

TEST_F(ImRestServerTest, ServerListPointsAtBothIMServers) {
  // The app key contains "#", which would start a URL fragment and never be sent, so it travels as
  // %23. The log check below expects it decoded again.
  const Reply r = get(rest().serverListUrl() + "?sdk_version=3.1.3&app_key=orvanta%23orvantaparent&file_version=1");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto doc = parseJson(r.body);
  const std::string restIp = "127.0.0.1:" + std::to_string(rest().port());
  // The REST and resolver entries carry address and port in one "ip" string, while the msync-im
  // entry keeps the port in a member of its own, also as a string.
  EXPECT_EQ(std::string(doc["rest"]["hosts"][0]["ip"].GetString()), restIp);
  EXPECT_EQ(std::string(doc["rest"]["hosts"][0]["protocol"].GetString()), "http");
  EXPECT_EQ(std::string(doc["resolver"]["hosts"][0]["ip"].GetString()), restIp);
  EXPECT_EQ(std::string(doc["msync-im"]["hosts"][0]["ip"].GetString()), "127.0.0.1");
  EXPECT_EQ(std::string(doc["msync-im"]["hosts"][0]["port"].GetString()),
            std::to_string(box->imSync().port()));
  // The value is a string holding seconds, so the clock's milliseconds are divided by 1000 before
  // the comparison.
  const long long validBefore = std::stoll(doc["valid_before"].GetString());
  EXPECT_GT(validBefore, dispatch::Clock::wallMillis() / 1000);
  const auto seen = rest().log().last("/quillon/server.json");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->param("app_key"), StartupSettings::kIMAppKeyProduction);
  EXPECT_EQ(seen->param("sdk_version"), "3.1.3");

  // Leaving the app key out is a bad request (400); naming an app the server does not have is 404.
  EXPECT_EQ(get(rest().serverListUrl()).status, 400);
  EXPECT_EQ(get(rest().serverListUrl() + "?app_key=some%23app").status, 404);
  // Tests script other lists through the landed replies.
  rest().script("/quillon/server.json", sandbox::ScriptedReply::json(R"({"deploy_name":"x"})"));
  EXPECT_EQ(get(rest().serverListUrl() + "?app_key=orvanta%23orvantaparent").body, R"({"deploy_name":"x"})");
}

TEST_F(ImRestServerTest, ATokenOfTheRestSideOpensASyncConnection) {
  const std::string token = tokenOf(kParent, kParentPassword);
  // `status` is the error code in the provision answer, with 0 for an answer that has no status. A
  // token needs the "$t$" prefix even when it is valid, and a user unknown to the model is let in
  // with whatever it sends.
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
    // A new connection for each case, so a refused provision cannot influence the next one.
    RawClient client(box->imSync().port());
    const auto answer = client.provision(c.user, c.auth);
    EXPECT_EQ(answer.has_status() ? answer.status().error_code() : 0, c.status) << c.what;
  }
}

TEST_F(ImRestServerTest, PushEntityAndDeviceTokenAreReadAndWritten) {
  const std::string token = tokenOf(kParent, kParentPassword);
  const std::string url = app() + "/users/" + kParent;
  // Returns the first entity as a document of its own, or a null document when the reply has none,
  // which the IsObject() checks then catch. The deep copy is needed because `doc` and its
  // allocator die when the lambda returns.
  auto entity = [&](const Reply& r) {
    auto doc = parseJson(r.body);
    rapidjson::Document e;
    if (doc.IsObject() && doc.HasMember("entities") && doc["entities"].IsArray() &&
        !doc["entities"].Empty())
      e.CopyFrom(doc["entities"][0], e.GetAllocator());
    return e;
  };
  const auto initial = entity(get(url, json(token)));
  ASSERT_TRUE(initial.IsObject());
  EXPECT_EQ(std::string(initial["nickname"].GetString()), "林晓");

  // postRaw() sends these as PUT: the method option changes the verb and the body stays.
  Options put = json(token);
  put.method = "PUT";
  // The switches are sent as 1 and must come back as booleans, while the display style and the
  // hours stay integers. The ignore switch carries the group id in its member name.
  const auto changed = entity(postRaw(url,
      R"({"nickname":"晓","notification_display_style":1,"notification_no_disturbing":1,)"
      R"("notification_no_disturbing_start":22,"notification_no_disturbing_end":7,)"
      R"("notification_ignore_1200040301":1})", put));
  ASSERT_TRUE(changed.IsObject());
  EXPECT_EQ(std::string(changed["nickname"].GetString()), "晓");
  EXPECT_EQ(changed["notification_display_style"].GetInt(), 1);
  EXPECT_TRUE(changed["notification_no_disturbing"].IsBool());
  EXPECT_TRUE(changed["notification_ignore_1200040301"].GetBool());
  EXPECT_EQ(changed["notification_no_disturbing_start"].GetInt(), 22);

  const auto bound = entity(postRaw(url, R"({"device_token":"a1b2","notifier_name":"ov-push"})", put));
  EXPECT_EQ(std::string(bound["device_token"].GetString()), "a1b2");
  EXPECT_EQ(model().deviceToken(kParent), "a1b2");
  // An empty device token unbinds the device: the member disappears from the entity instead of
  // staying as "".
  const auto unbound = entity(postRaw(url, R"({"device_token":"","notifier_name":"ov-push"})", put));
  EXPECT_FALSE(unbound.HasMember("device_token"));

  // A body the model cannot read changes nothing; another user's entity is not this token's.
  EXPECT_EQ(postRaw(url, "{nickname", put).status, 400);
  EXPECT_EQ(std::string(entity(get(url, json(token)))["nickname"].GetString()), "晓");
  // 403 and not 401, because the token is live but belongs to a different user.
  EXPECT_EQ(get(app() + "/users/ovt60001", json(token)).status, 403);
}

// The second post repeats the same body, so its "device_uuid" is already known. The route takes no
// token, and a body without a "device_uuid" is a 400. Neither refusal may add a device, hence the
// final count of one.
TEST_F(ImRestServerTest, DevicesAreRegisteredOnce) {
  const std::string device = R"({"os_version":"12","model":"linux","device_uuid":"dev-1","token":"t"})";
  EXPECT_EQ(postRaw(app() + "/devices", device, json()).status, 200);
  const Reply again = postRaw(app() + "/devices", device, json());
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(error(again), "duplicate_unique_property_exists");
  EXPECT_EQ(postRaw(app() + "/devices", R"({"model":"linux"})", json()).status, 400);
  EXPECT_EQ(model().devices().size(), 1u);
}

TEST_F(ImRestServerTest, AChatFileComesBackWithItsSecretAndAsThumbnail) {
  const std::string token = tokenOf(kParent, kParentPassword);
  // The two control bytes at the end show that the content passes through as binary and is not
  // treated as text.
  const std::string bytes = "voice bytes \x01\x02";
  Options auth = json(token);
  // Drops the JSON headers. libcurl has to write the multipart Content-Type with its boundary
  // itself, and a Content-Type given here would replace it.
  auth.headers = {"Authorization: Bearer " + token};
  // The client's file name holds a path, but the file is looked up by the uuid the server hands
  // out.
  const Reply up = postMultipart(app() + "/chatfiles", {}, {{"file", "../../etc/a.amr", "audio/amr", bytes}}, auth);
  ASSERT_EQ(up.status, 200) << up.body;
  const auto doc = parseJson(up.body);
  const std::string uri = doc["uri"].GetString();
  const std::string uuid = doc["entities"][0]["uuid"].GetString();
  const std::string secret = doc["entities"][0]["share-secret"].GetString();
  EXPECT_EQ(uri, app() + "/chatfiles");
  EXPECT_EQ(model().file(uuid)->bytes, bytes);

  struct Case {
    const char* what;
    std::vector<std::string> headers;
    long status;
    std::string body;
  };
  const std::string bearer = "Authorization: Bearer " + token;
  // Both the token and the file's own secret are required; lacking either gives 401. The stored
  // bytes are no image, yet the thumbnail header is answered with PNG data.
  const Case cases[] = {
      {"with its secret", {bearer, "share-secret: " + secret}, 200, bytes},
      {"wrong secret", {bearer, "share-secret: nope"}, 401, ""},
      {"no secret", {bearer}, 401, ""},
      {"no token", {"share-secret: " + secret}, 401, ""},
      {"thumbnail", {bearer, "share-secret: " + secret, "thumbnail: true"}, 200, "\x89PNG"},
  };
  for (const Case& c : cases) {
    Options o;
    o.headers = c.headers;
    const Reply r = get(uri + "/" + uuid, o);
    EXPECT_EQ(r.status, c.status) << c.what;
    // Compares only the start of the body, because for the thumbnail just the PNG signature is
    // expected. Refusals are checked by status, and no body may contain the secret.
    if (c.status == 200) {
      EXPECT_EQ(r.body.substr(0, c.body.size()), c.body) << c.what;
    }
    EXPECT_EQ(r.body.find(secret), std::string::npos) << c.what;
  }
  Options o;
  o.headers = {bearer, "share-secret: " + secret};
  EXPECT_EQ(get(uri + "/no-such-uuid", o).status, 404);

  // No "file" part, or a file above 20 MiB: refused, nothing kept.
  EXPECT_EQ(postMultipart(app() + "/chatfiles", {{"other", "x"}}, {}, auth).status, 400);
  // One byte above the limit, the smallest file that has to be refused for its size.
  const std::string big(ImRestServer::kMaxUpload + 1, 'x');
  Options noWait = auth;
  // A header name with no value makes libcurl leave that header out. It would otherwise announce
  // the large body with "Expect: 100-continue" and pause for the server's go-ahead.
  noWait.headers.push_back("Expect:");
  // 20 MiB over loopback takes seconds on a busy machine: a limit for it alone.
  noWait.timeoutMs = 60000;
  const Reply tooBig =
      postMultipart(app() + "/chatfiles", {}, {{"file", "big.bin", "application/octet-stream", big}}, noWait);
  EXPECT_EQ(tooBig.status, 413) << curl_easy_strerror(tooBig.code);
}

TEST_F(ImRestServerTest, LogArchivesAndDeviceLogReportsAreKept) {
  const std::string token = tokenOf(kParent, kParentPassword);
  Options auth;
  auth.headers = {"Authorization: Bearer " + token};
  // The logger routes hang off the server's base URL and not off the app's prefix, so app() is not
  // used here.
  const Reply archive = postMultipart(rest().baseUrl() + "quillon/logger/chatfiles", {},
                                      {{"file", "log1.gz", "application/octet-stream", gzip("log line")}}, auth);
  ASSERT_EQ(archive.status, 200) << archive.body;
  const std::string uuid = parseJson(archive.body)["entities"][0]["uuid"].GetString();
  EXPECT_FALSE(uuid.empty());
  // The archive is kept compressed, exactly as sent. Compressing the same text again gives the
  // same bytes, so the two can be compared directly.
  EXPECT_EQ(model().logArchives(), std::vector<std::string>{gzip("log line")});
  // Without a token the archive is refused, whereas the device log report below is accepted
  // without one.
  EXPECT_EQ(postMultipart(rest().baseUrl() + "quillon/logger/chatfiles", {},
                          {{"file", "log1.gz", "application/octet-stream", "x"}}).status, 401);

  // The report names the archive by the uuid from the upload, which ties the two together. It is
  // kept as text, so the test searches for the uuid in it.
  const std::string report = R"({"model":0,"logfile_uuid":")" + uuid + R"(","login_username":"ovp20001"})";
  EXPECT_EQ(postRaw(rest().baseUrl() + "quillon/logger/devicelogs", report, json()).status, 200);
  ASSERT_EQ(model().deviceLogs().size(), 1u);
  EXPECT_NE(model().deviceLogs()[0].find(uuid), std::string::npos);
  EXPECT_EQ(postRaw(rest().baseUrl() + "quillon/logger/devicelogs", "not json", json()).status, 400);
}

TEST_F(ImRestServerTest, GroupsChatroomsAndBansAnswerFromTheModel) {
  const std::string token = tokenOf(kParent, kParentPassword);
  // Uses EXPECT because a fatal ASSERT can only stand in a function that returns void, and this
  // one returns the parsed body.
  auto data = [&](const std::string& path) {
    const Reply r = get(app() + path, json(token));
    EXPECT_EQ(r.status, 200) << path << " " << r.body;
    return parseJson(r.body);
  };
  const auto joined = data("/users/ovp20001/joined_chatgroups?detail=true");
  // The indexes below rely on the order of the list, so giving this parent another group in the
  // model's initial data would change the count and could shift the positions.
  ASSERT_EQ(joined["data"].Size(), 3u);
  EXPECT_EQ(std::string(joined["data"][0]["groupid"].GetString()), "1200040105");
  EXPECT_EQ(std::string(joined["data"][2]["groupid"].GetString()), "1200060001");
  EXPECT_EQ(std::string(joined["data"][2]["owner"].GetString()), "ovp20001");
  EXPECT_EQ(std::string(joined["data"][1]["groupname"].GetString()), "三年级2班");
  EXPECT_EQ(std::string(joined["data"][1]["owner"].GetString()), "ovt60001");
  EXPECT_TRUE(joined["data"][1]["membersonly"].GetBool());
  EXPECT_EQ(joined["data"][1]["affiliations_count"].GetInt(), 3);

  // Public groups page by "limit" and "cursor".
  sandbox::ImGroup extra;
  // With a limit of 1, the existing public group 1200050001 fills the first page and this one has
  // to come on the second.
  extra.id = "1200050002";
  extra.name = "second public";
  extra.owner = "ovt60002";
  extra.isPublic = true;
  model().putGroup(extra);
  const auto first = data("/publicchatgroups?limit=1");
  ASSERT_EQ(first["data"].Size(), 1u);
  EXPECT_EQ(std::string(first["data"][0]["groupid"].GetString()), "1200050001");
  // A cursor is present only while more groups follow. The first page returns one for the next
  // request; the last page has none, which is how a client knows to stop.
  ASSERT_TRUE(first.HasMember("cursor"));
  const auto second = data("/publicchatgroups?limit=1&cursor=" + std::string(first["cursor"].GetString()));
  ASSERT_EQ(second["data"].Size(), 1u);
  EXPECT_EQ(std::string(second["data"][0]["groupname"].GetString()), "second public");
  EXPECT_FALSE(second.HasMember("cursor"));
  EXPECT_EQ(get(app() + "/publicchatgroups?limit=x", json(token)).status, 400);

  // Group details with and without members; an encoded id reaches the model decoded.
  model().changeGroup("1200040301", [](sandbox::ImGroup& g) {
    g.bans = {"ovp30009"};
    g.blocked.insert(kParent);
  });
  const auto details = data("/chatgroups/1200040301?version=v2");
  EXPECT_FALSE(details["data"][0].HasMember("member"));
  EXPECT_TRUE(details["data"][0]["shieldgroup"].GetBool());
  const auto withMembers = data("/chatgroups/1200040301?version=v2&needmembers=true");
  ASSERT_EQ(withMembers["data"][0]["member"].Size(), 3u);
  EXPECT_EQ(std::string(withMembers["data"][0]["member"][2].GetString()), kParent);
  EXPECT_EQ(get(app() + "/chatgroups/404404?version=v2", json(token)).status, 404);
  sandbox::ImGroup odd;
  // Mixes a non-ASCII character, a space, a slash and a plus. In the URL below the slash is %2F,
  // so it must not split the path, and the bare "+" must stay a plus instead of turning into a
  // space.
  odd.id = "班 1/x+y";
  odd.name = "odd";
  model().putGroup(odd);
  const auto decoded = data("/chatgroups/%E7%8F%AD%201%2Fx+y?version=v2");
  EXPECT_EQ(std::string(decoded["data"][0]["groupid"].GetString()), "班 1/x+y");

  const auto bans = data("/chatgroups/1200040301/blocks/users");
  ASSERT_EQ(bans["data"].Size(), 1u);
  EXPECT_EQ(std::string(bans["data"][0].GetString()), "ovp30009");

  const auto rooms = data("/chatrooms");
  ASSERT_EQ(rooms["data"].Size(), 1u);
  EXPECT_EQ(std::string(rooms["data"][0]["id"].GetString()), "1300000001");
  // A chatroom's owner comes as a full address, app key, underscore, user, "@" and chat domain,
  // while the groups above give the bare user name.
  EXPECT_EQ(std::string(rooms["data"][0]["owner"].GetString()),
            std::string(StartupSettings::kIMAppKeyProduction) + "_ovt60003@" + ImModel::kChatDomain);
  const auto room = data("/chatrooms/1300000001?version=v2&needmembers=true");
  EXPECT_EQ(std::string(room["data"][0]["groupname"].GetString()), "家长课堂");
}

TEST_F(ImRestServerTest, RosterAnswersItsVersionAndTheBlacklistItsNames) {
  const std::string token = tokenOf(kParent, kParentPassword);
  // Asks for the roster while telling the server which version the client already has; an empty
  // version means it has none.
  auto roster = [&](const std::string& version) {
    const Reply r = get(app() + "/users/ovp20001/rosters/?version=" + version, json(token));
    EXPECT_EQ(r.status, 200) << r.body;
    return parseJson(r.body);
  };
  const auto first = roster("");
  const std::string version = first["data"]["version"].GetString();
  EXPECT_FALSE(version.empty());
  ASSERT_EQ(first["data"]["roster"].Size(), 1u);
  EXPECT_EQ(std::string(first["data"]["roster"][0].GetString()), "ovt60001");

  const auto unchanged = roster(version);
  // With the current version the answer repeats that version. The roster only has to be an array
  // here; its contents are left open.
  EXPECT_EQ(std::string(unchanged["data"]["version"].GetString()), version);
  EXPECT_TRUE(unchanged["data"]["roster"].IsArray());

  // Changed directly in the model: the version must move with it, or a client holding the old one
  // would never learn of the second contact.
  model().addContacts(kParent, "ovt60002");
  const auto changed = roster(version);
  EXPECT_NE(std::string(changed["data"]["version"].GetString()), version);
  EXPECT_EQ(changed["data"]["roster"].Size(), 2u);

  model().block(kParent, "ovt60003");
  const Reply black = get(app() + "/users/ovp20001/blocks/users", json(token));
  EXPECT_EQ(black.body, R"({"data":["ovt60003"]})");
}

// Stands apart from the fixture because it needs a server with its own certificate, over a model
// of its own.
TEST(ImRestTlsTest, TheHttpsListenerAnswersClientsThatTrustTheTestCa) {
  const ovtest::TestCertificates certs = ovtest::makeTestCertificates();
  ASSERT_FALSE(certs.caPem.empty());
  const std::string dir = ovtest::makeTempDir("ov-tls");
  const std::string caFile = ovtest::writePemFile(dir, "ca.pem", certs.caPem);
  ImRestServer server(std::make_shared<ImModel>());
  // The certificate and key are set before start(), which then opens an HTTPS listener instead of
  // a plain one.
  server.useTls(certs.serverCertPem, certs.serverKeyPem);
  ASSERT_TRUE(server.start());
  // rfind() with position 0 matches only at the very start, so this tests the prefix.
  ASSERT_EQ(server.baseUrl().rfind("https://127.0.0.1:", 0), 0u);

  Options trusting;
  trusting.caFile = caFile;
  const std::string url = server.serverListUrl() + "?app_key=orvanta%23orvantaparent";
  const Reply ok = get(url, trusting);
  EXPECT_EQ(ok.code, CURLE_OK);
  EXPECT_EQ(ok.status, 200);
  // The server list must name the protocol the server really speaks, or clients would be sent to
  // the TLS port with plain HTTP.
  EXPECT_NE(ok.body.find("\"protocol\":\"https\""), std::string::npos);

  // The certificate names the test domain too.
  Options byName = trusting;
  const std::string port = std::to_string(server.port());
  // Maps the test domain to loopback inside libcurl, without DNS. The URL keeps the name, so the
  // certificate is checked against the domain and not the address.
  byName.resolve = "rest.im.orvanta.test:" + port + ":127.0.0.1";
  const Reply named = get("https://rest.im.orvanta.test:" + port + "/quillon/server.json?app_key=orvanta%23orvantaparent", byName);
  EXPECT_EQ(named.code, CURLE_OK);
  EXPECT_EQ(named.status, 200);

  // The default options use the system's authorities, which do not include the test CA, so the
  // handshake fails before any HTTP status.
  const Reply refused = get(url);
  EXPECT_EQ(refused.code, CURLE_PEER_FAILED_VERIFICATION);
  server.stop();
  ovtest::removeTempDir(dir);
}

}  // namespace

// ---- the REST side and the sync side over one model ----

namespace {

namespace pb = quillon::pb;

// Adds the sync side to the REST fixture. Tests upload protobuf frames over one connection and
// then look at the model, the REST replies or the queues of other users to see the effect.
class ImAcrossTest : public ImRestServerTest {
 protected:
  // A sync connection of a model user, provisioned with a REST token.
  std::unique_ptr<RawClient> connect(const std::string& user, const std::string& password) {
    // The token comes from the REST side and gets the "$t$" prefix that provisioning expects.
    auto client = std::make_unique<RawClient>(box->imSync().port());
    const auto answer = client->provision(user, "$t$" + tokenOf(user, password));
    EXPECT_FALSE(answer.has_status()) << user;
    return client;
  }
  // Wraps a serialized body in one meta. The test picks `id`, and the answer to the upload refers
  // to it by that number.
  static void upload(RawClient& c, uint64_t id, pb::Meta_NameSpace ns, const std::string& payload) {
    pb::CommSyncUL ul;
    ul.mutable_meta()->set_id(id);
    ul.mutable_meta()->set_ns(ns);
    ul.mutable_meta()->set_payload(payload);
    c.send(0, ul.SerializeAsString());
  }
  // The answer to an upload (SYNC with a meta id).
  static pb::CommSyncDL ack(RawClient& c) {
    pb::CommSyncDL dl;
    dl.ParseFromString(c.readCommand(0).payload());
    return dl;
  }
  // Every meta waiting in the user's queue, paged in.
  static std::vector<pb::Meta> drain(RawClient& c, const std::string& user) {
    std::vector<pb::Meta> metas;
    uint64_t key = 0;
    // The bound of 20 pages keeps a server that never reports a last page from looping the test
    // for ever.
    for (int pages = 0; pages < 20; ++pages) {
      pb::CommSyncUL request;
      request.mutable_queue()->set_name(user);
      request.set_key(key);
      c.send(0, request.SerializeAsString());
      pb::CommSyncDL page;
      // A frame with a meta id answers an earlier upload and is no queue page, so it is skipped.
      do {
        page.ParseFromString(c.readCommand(0).payload());
      } while (page.has_meta_id());
      metas.insert(metas.end(), page.metas().begin(), page.metas().end());
      if (page.is_last() || page.next_key() == 0) break;
      key = page.next_key();
    }
    return metas;
  }
};

// `operation` is a plain int so that a test can pass a number as well as an enum value. The
// settings are added only with a name, as when creating a group; the style set here gives a public
// group that is members-only, as the first MUC test confirms.
std::string mucBody(const std::string& group, int operation, const std::vector<std::string>& tos,
                    const std::string& name = {}) {
  pb::MUCBody body;
  body.mutable_muc_id()->set_name(group);
  body.set_operation(static_cast<pb::MUCBody_Operation>(operation));
  for (const auto& to : tos) body.add_tos()->set_name(to);
  if (!name.empty()) {
    body.mutable_setting()->set_name(name);
    body.mutable_setting()->set_type(pb::MUCBody_Setting_Type_STYLE_2);
    body.mutable_setting()->set_max_users(50);
  }
  return body.SerializeAsString();
}

std::string rosterBody(int operation, const std::string& to, const std::string& reason = {}) {
  pb::RosterBody body;
  body.set_operation(static_cast<pb::RosterBody_Operation>(operation));
  body.add_tos()->set_name(to);
  if (!reason.empty()) body.set_reason(reason);
  return body.SerializeAsString();
}

TEST_F(ImAcrossTest, TheDemoMessagesWaitInTheParentsQueue) {
  auto parent = connect(kParent, kParentPassword);
  const std::vector<pb::Meta> metas = drain(*parent, kParent);
  // The exact number of messages the model holds for this parent from the start; changing that
  // initial data means changing this too.
  ASSERT_EQ(metas.size(), 20u);
  bool sawCard = false, sawImage = false;
  for (const pb::Meta& meta : metas) {
    pb::MessageBody body;
    ASSERT_TRUE(body.ParseFromString(meta.payload()));
    for (const auto& ext : body.exts())
      sawCard |= ext.key() == "ov_message_ui_type" && ext.string_value() == "type_check_hw";
    const auto& content = body.contents(0);
    if (content.type() != pb::MessageBody_Content_Type_IMAGE) continue;
    sawImage = true;
    Options o;
    // An image message carries all that is needed to fetch the file: `remotepath` is the full REST
    // URL and `secretkey` is the share-secret header. This is where the two sides have to agree.
    o.headers = {"Authorization: Bearer " + tokenOf(kParent, kParentPassword),
                 "share-secret: " + content.secretkey()};
    const Reply file = get(content.remotepath(), o);
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body.substr(0, 4), "\x89PNG");
  }
  EXPECT_TRUE(sawCard);
  EXPECT_TRUE(sawImage);
}

TEST_F(ImAcrossTest, MucFramesChangeTheGroupsTheRestSideLists) {
  auto parent = connect(kParent, kParentPassword);
  // Operation 0 creates the group, under an id chosen by the client.
  upload(*parent, 1, pb::Meta_NameSpace_MUC, mucBody("1299990001", 0, {"ovt60002"}, "新群"));
  EXPECT_FALSE(ack(*parent).has_status());
  // The frame named only ovt60002; the sender becomes a member, and the owner, without being
  // listed.
  EXPECT_EQ(box->imSync().members("1299990001"), (std::set<std::string>{kParent, "ovt60002"}));
  const Reply joined = get(app() + "/users/ovp20001/joined_chatgroups?detail=true",
                           json(tokenOf(kParent, kParentPassword)));
  EXPECT_NE(joined.body.find(R"("groupid":"1299990001","groupname":"新群")"), std::string::npos)
      << joined.body;
  const auto created = model().group("1299990001");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->owner, kParent);
  EXPECT_TRUE(created->isPublic && created->membersOnly);

  // A scripted status: the answer body carries it to the actor and the model stays.
  drain(*parent, kParent);
  box->imSync().scriptMucStatus(1, pb::MUCBody_Operation_JOIN);
  upload(*parent, 2, pb::Meta_NameSpace_MUC, mucBody("1200050001", pb::MUCBody_Operation_JOIN, {}));
  // The upload itself is acknowledged without a status. The refusal comes separately, as a MUC
  // body in the actor's queue, so a client must read that to learn that the join failed.
  EXPECT_FALSE(ack(*parent).has_status());
  EXPECT_FALSE(box->imSync().members("1200050001").count(kParent));
  const auto answers = drain(*parent, kParent);
  ASSERT_EQ(answers.size(), 1u);
  pb::MUCBody answer;
  ASSERT_TRUE(answer.ParseFromString(answers[0].payload()));
  EXPECT_EQ(answer.status().error_code(), 1);
  EXPECT_EQ(answer.from().name(), kParent);

  // Bans and blocks change the record the REST side reads.
  upload(*parent, 3, pb::Meta_NameSpace_MUC, mucBody("1299990001", pb::MUCBody_Operation_BAN, {"ovt60002"}));
  ack(*parent);
  upload(*parent, 4, pb::Meta_NameSpace_MUC, mucBody("1299990001", pb::MUCBody_Operation_BLOCK, {}));
  ack(*parent);
  box->imSync().members("1299990001");
  EXPECT_EQ(model().group("1299990001")->bans, std::vector<std::string>{"ovt60002"});
  // A ban also takes the user out of the members, which leaves the owner alone.
  EXPECT_EQ(model().group("1299990001")->members, std::vector<std::string>{kParent});
  EXPECT_TRUE(model().group("1299990001")->blocked.count(kParent));
}

TEST_F(ImAcrossTest, RosterOperationsChangeRostersAndReachBothSides) {
  // Noted before the request, to show below that being asked already gives the teacher's roster a
  // new version.
  const std::string before = model().roster("ovt60002").version;
  auto parent = connect(kParent, kParentPassword);
  // Clears the initial messages, so the later count of one is the roster notice alone.
  drain(*parent, kParent);
  upload(*parent, 1, pb::Meta_NameSpace_ROSTER, rosterBody(pb::RosterBody_Operation_ADD, "ovt60002", "hi"));
  ack(*parent);

  auto teacher = connect("ovt60002", "ov60002im");
  auto metas = drain(*teacher, "ovt60002");
  ASSERT_EQ(metas.size(), 1u);
  pb::RosterBody add;
  ASSERT_TRUE(add.ParseFromString(metas[0].payload()));
  EXPECT_EQ(add.operation(), pb::RosterBody_Operation_ADD);
  EXPECT_EQ(add.from().name(), kParent);
  EXPECT_EQ(add.reason(), "hi");
  EXPECT_FALSE(add.roster_ver().empty());
  EXPECT_NE(add.roster_ver(), before);
  // The notice carries the version of the receiver's own roster, matching the model, and not that
  // of the sender's.
  EXPECT_EQ(add.roster_ver(), model().roster("ovt60002").version);

  // Accepting sends a notice to both sides. The teacher gets ACCEPT naming the parent, and the
  // parent gets REMOTE_ACCEPT naming the teacher: in each case `from` is the other person, not
  // whoever acted.
  upload(*teacher, 2, pb::Meta_NameSpace_ROSTER, rosterBody(pb::RosterBody_Operation_ACCEPT, kParent));
  ack(*teacher);
  metas = drain(*teacher, "ovt60002");
  ASSERT_EQ(metas.size(), 1u);
  pb::RosterBody accepted;
  accepted.ParseFromString(metas[0].payload());
  EXPECT_EQ(accepted.operation(), pb::RosterBody_Operation_ACCEPT);
  EXPECT_EQ(accepted.from().name(), kParent);
  metas = drain(*parent, kParent);
  ASSERT_EQ(metas.size(), 1u);
  pb::RosterBody remote;
  remote.ParseFromString(metas[0].payload());
  EXPECT_EQ(remote.operation(), pb::RosterBody_Operation_REMOTE_ACCEPT);
  EXPECT_EQ(remote.from().name(), "ovt60002");
  // The contact is in the parent's roster after the accept, behind the one that was there before.
  EXPECT_EQ(model().roster(kParent).contacts, (std::vector<std::string>{"ovt60001", "ovt60002"}));

  upload(*parent, 3, pb::Meta_NameSpace_ROSTER, rosterBody(pb::RosterBody_Operation_BAN, "ovt60003"));
  ack(*parent);
  metas = drain(*parent, kParent);
  ASSERT_EQ(metas.size(), 1u);
  pb::RosterBody ban;
  ban.ParseFromString(metas[0].payload());
  EXPECT_EQ(ban.operation(), pb::RosterBody_Operation_BAN);
  EXPECT_EQ(model().blacklist(kParent), std::vector<std::string>{"ovt60003"});
}

TEST_F(ImAcrossTest, ASecondConnectionSignsTheFirstOut) {
  auto first = connect(kParent, kParentPassword);
  RawClient second(box->imSync().port());
  // A device id of its own lets the provision record below be told apart from the first
  // connection's.
  second.deviceId = 7;
  pb::JID jid;
  jid.set_app_key(StartupSettings::kIMAppKeyProduction);
  jid.set_name(kParent);
  jid.set_domain(ImModel::kChatDomain);
  jid.set_resource("mobile");
  EXPECT_FALSE(second.provision(jid, "$t$" + tokenOf(kParent, kParentPassword)).has_status());
  // The first connection has asked for nothing, so its next frame is one the server pushed because
  // of the second sign-in.
  pb::CommSyncDL pushed;
  ASSERT_TRUE(pushed.ParseFromString(first->readCommand(0).payload()));
  ASSERT_EQ(pushed.metas_size(), 1);
  EXPECT_EQ(pushed.metas(0).ns(), pb::Meta_NameSpace_STATISTIC);
  pb::StatisticsBody statistic;
  statistic.ParseFromString(pushed.metas(0).payload());
  EXPECT_EQ(statistic.operation(), pb::StatisticsBody_Operation_LOGIN_ANOTHER_DEVICE);

  // back() is the latest provision, the second client's. Its address joins app key, user, domain
  // and resource into one string.
  const auto provision = box->imSync().received(sandbox::ImSyncServer::kCommandProvision).back();
  EXPECT_EQ(provision.jid, "orvanta#orvantaparent_ovp20001@im.orvanta.test/mobile");
  EXPECT_EQ(provision.deviceId, 7u);

  // The login statistics are kept as parsed records.
  pb::StatisticsBody report;
  report.set_operation(pb::StatisticsBody_Operation_LOGIN_REPORT);
  report.set_im_time(120);
  report.set_chat_time(480);
  upload(second, 9, pb::Meta_NameSpace_STATISTIC, report.SerializeAsString());
  ack(second);
  const auto records = box->imSync().statistics();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].user, kParent);
  // The operation is kept as its enum number, and LOGIN_REPORT is 0.
  EXPECT_EQ(records[0].operation, 0);
  EXPECT_EQ(records[0].imTime, 120u);
  EXPECT_EQ(records[0].chatTime, 480u);
}

TEST_F(ImAcrossTest, AScriptedAnswerForOneMetaIdLeavesTheOthersNormal) {
  auto parent = connect(kParent, kParentPassword);
  // The values are error code, reason, server id, timestamp and the silent flag, in that order;
  // the checks on `refused` read the first four back.
  box->imSync().scriptUploadAnswer(77, {1, "blocked", 5005, 1700000000000ull, false});
  sandbox::ImUploadAnswer none;
  none.silent = true;
  box->imSync().scriptUploadAnswer(79, none);
  pb::MessageBody text;
  text.set_type(pb::MessageBody::GROUPCHAT);
  text.add_contents()->set_text("hello");
  // All four go out before any answer is read, so the answers have to come in upload order: 77
  // scripted, 78 normal, then 80.
  for (uint64_t id : {77, 78, 79, 80}) upload(*parent, id, pb::Meta_NameSpace_CHAT, text.SerializeAsString());
  const pb::CommSyncDL refused = ack(*parent);
  EXPECT_EQ(refused.meta_id(), 77u);
  EXPECT_EQ(refused.status().error_code(), 1);
  EXPECT_EQ(refused.status().reason(), "blocked");
  EXPECT_EQ(refused.server_id(), 5005u);
  EXPECT_EQ(refused.timestamp(), 1700000000000ull);
  const pb::CommSyncDL normal = ack(*parent);
  EXPECT_EQ(normal.meta_id(), 78u);
  EXPECT_FALSE(normal.has_status());
  EXPECT_EQ(ack(*parent).meta_id(), 80u);  // 79 is never answered
}

}  // namespace
