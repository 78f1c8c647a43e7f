/*
 * Runs QXConfigManager against temporary folders, a settable clock, a database and a scripted
 * server, and checks its config file, REST base URL and token handling. Tests of loading write
 * config.json before makeManager, because the entries are read while the manager is made; calling
 * it again gives a fresh manager over the same folders, which shows what was saved. URL tests feed
 * host lists straight into the DNS manager. Token tests script replies, then compare the number of
 * token requests with the login record and the database, since a token can come from any of the
 * three.
 */
#include "im/session/QXConfigManager.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "im/runtime/QXConstants.h"
#include "im/storage/QXAttributeValue.h"
#include "tests/im/session/SessionFixture.h"
#include "tests/support/HostileJson.h"

namespace quillon::testing {
namespace {

using sandbox::Fault;
using sandbox::ScriptedReply;

// Gives the permission bits alone, without the file type. A file that cannot be examined gives 0,
// so a missing file fails a comparison with 0600.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class QXConfigManagerTest : public SessionFixture {
 protected:
  std::string configFile() const { return work.file(kConfigFileName); }

  // Scripts one token reply in place of the server's own. It announces 5184000 for expires_in, yet
  // the lifetime test sees a new fetch after 561600000 ms, so the manager goes by its own
  // lifetime.
  void scriptToken(const std::string& token) {
    server->script(kTokenPath, ScriptedReply::json(R"({"access_token":")" + token +
                                                   R"(","expires_in":5184000})"));
  }
};

// ---- config.json ----

TEST_F(QXConfigManagerTest, ShippedConfigIsCopiedIntoTheWorkFolderAndLoaded) {
  const std::string shipped = R"({"greeting":"hello","retries":3})";
  writeFile(resources.file(kConfigFileName), shipped);
  makeManager();
  EXPECT_EQ(readFile(configFile()), shipped);
  EXPECT_EQ(modeOf(configFile()), 0600u);
  std::string value;
  ASSERT_TRUE(manager->getConfigValue("greeting", value));
  EXPECT_EQ(value, "hello");
  ASSERT_TRUE(manager->getConfigValue("retries", value));
  EXPECT_EQ(value, "3");
  EXPECT_FALSE(manager->getConfigValue("absent", value));
  ASSERT_NE(manager->dnsManager(), nullptr);

  // The work folder's own file wins over the shipped one from then on.
  writeFile(resources.file(kConfigFileName), R"({"greeting":"changed"})");
  makeManager();
  ASSERT_TRUE(manager->getConfigValue("greeting", value));
  EXPECT_EQ(value, "hello");
}

TEST_F(QXConfigManagerTest, EntriesAreTypedAndUnsupportedValuesSkipped) {
  writeFile(work.file(kConfigFileName),
            R"({"i":1,"d":2.5,"s":"text","b":true,"n":null,"big":3000000000})");
  LogLines log;
  makeManager();
  const auto entries = manager->configs();
  // Six keys go in and four remain: null has no entry type, and 3000000000 is above the 32-bit
  // maximum of 2147483647.
  ASSERT_EQ(entries.size(), 4u);
  const struct {
    const char* key;
    QXAttributeValue::Type type;
    const char* text;
  } expected[] = {{"i", QXAttributeValue::INT32, "1"},
                  {"d", QXAttributeValue::DOUBLE, "2.5"},
                  {"s", QXAttributeValue::STRING, "text"},
                  {"b", QXAttributeValue::BOOL, "1"}};
  for (const auto& e : expected) {
    ASSERT_TRUE(entries.count(e.key)) << e.key;
    EXPECT_EQ(entries.at(e.key)->type(), e.type) << e.key;
    EXPECT_EQ(entries.at(e.key)->stringValue(), e.text) << e.key;
  }
  EXPECT_EQ(log.count("Error: not supported type: "), 2);
  EXPECT_EQ(log.count("Error: not supported type: 0"), 1);  // null
  EXPECT_EQ(log.count("Error: not supported type: 6"), 1);  // the large integer
  EXPECT_EQ(log.count("key: d value: 2.5"), 1);

  // Saved and loaded again, every entry keeps its type (2.0 stays a double).
  manager->insertConfigKeyValue("d", 2.0);
  manager->insertConfigKeyValue("i", true);  // an existing key takes the new type
  // onDestroy writes the entries out: there is no saveConfigs call here, and the file read next
  // holds the changed values.
  manager->onDestroy();
  EXPECT_EQ(modeOf(configFile()), 0600u);
  const std::string saved = readFile(configFile());
  EXPECT_NE(saved.find("\n    \"b\": true"), std::string::npos) << saved;
  makeManager();
  const auto reloaded = manager->configs();
  ASSERT_EQ(reloaded.size(), 4u);
  EXPECT_EQ(reloaded.at("d")->type(), QXAttributeValue::DOUBLE);
  EXPECT_EQ(reloaded.at("i")->type(), QXAttributeValue::BOOL);
  EXPECT_EQ(reloaded.at("s")->stringValue(), "text");
}

// A file holding a value made to crash or mislead a reader loads with the
// sane value, or, unreadable, loads nothing as any damaged file.
TEST_F(QXConfigManagerTest, HostileValuesLoadSaneOrNothing) {
  using ::hostile::JsonValue;
  for (const auto& c : ::hostile::jsonValues()) {
    SCOPED_TRACE(c.name);
    // The case's text is put in without quotes, so it stands as a raw JSON value. The s entry
    // behind it shows whether the rest of the file survived.
    writeFile(configFile(), R"({"k":)" + c.text + R"(,"s":"x"})");
    makeManager();
    const auto entries = manager->configs();
    // A refused value makes the whole file unreadable, so the sound s entry is lost as well.
    if (c.kind == JsonValue::kRefused) {
      EXPECT_TRUE(entries.empty());
      continue;
    }
    EXPECT_EQ(entries.count("s"), 1u);
    const auto k = entries.find("k");
    switch (c.kind) {
      case JsonValue::kInteger:
        ASSERT_NE(k, entries.end());
        EXPECT_EQ(k->second->type(), QXAttributeValue::INT32);
        EXPECT_EQ(k->second->stringValue(), "0");
        break;
      case JsonValue::kUnsigned:
        EXPECT_EQ(k, entries.end());  // outside the 32-bit range: skipped
        break;
      case JsonValue::kDouble:
        ASSERT_NE(k, entries.end());
        EXPECT_EQ(k->second->type(), QXAttributeValue::DOUBLE);
        // The tolerance scales with the number, so very large and very small values are held to
        // the same relative precision; for 0 it demands equality.
        EXPECT_NEAR(k->second->doubleValue(), c.number, std::fabs(c.number) * 1e-5);
        break;
      default:
        ASSERT_NE(k, entries.end());
        EXPECT_EQ(k->second->stringValue(), c.string);
    }
  }
}

TEST_F(QXConfigManagerTest, DamagedFileLeavesAnEmptyMapAndIsOverwrittenOnSave) {
  // Valid JSON is not enough: an array or a bare string at the root counts as damaged, just as a
  // cut-off object or bytes that are no JSON.
  for (const char* damaged : {"{\"a\":1", "[1,2]", "\"text\"", "\xff\xfe"}) {
    writeFile(configFile(), damaged);
    makeManager();
    EXPECT_TRUE(manager->configs().empty()) << damaged;
    ASSERT_NE(manager->dnsManager(), nullptr);
    manager->insertConfigKeyValue("k", "v");
    manager->saveConfigs();
    rapidjson::Document doc;
    doc.Parse(readFile(configFile()).c_str());
    ASSERT_TRUE(doc.IsObject()) << damaged;
    EXPECT_STREQ(doc["k"].GetString(), "v");
  }
}

// ---- REST base URL ----

TEST_F(QXConfigManagerTest, RestBaseUrlFromTheCurrentRestHost) {
  makeManager();
  configs->usingHttps = true;
  const struct {
    std::string host;  // one rest host object
    std::string url;
    std::string pinnedDomain, pinnedAddress;
  } cases[] = {
      {R"({"ip":"10.1.2.3","protocol":"http"})", "http://10.1.2.3", "", ""},
      {R"({"domain":"im.example","protocol":"https"})", "https://im.example", "", ""},
      // The certificate is checked against the domain; the connection goes to the IP.
      {R"({"domain":"im.example","ip":"10.1.2.3","protocol":"https"})", "https://im.example",
       "im.example", "10.1.2.3"},
      {R"({"domain":"im2.example","ip":"10.1.2.3:8443","protocol":"https"})",
       "https://im2.example:8443", "im2.example", "10.1.2.3"},
      {R"({"ip":"10.1.2.3","protocol":"https"})", "https://10.1.2.3", "", ""},
      {R"({"ip":"10.1.2.3"})", "http://10.1.2.3", "", ""},
      {R"({"domain":"im.example","ip":"10.1.2.3","protocol":"http"})", "http://10.1.2.3", "", ""},
  };
  for (const auto& c : cases) {
    // Pins are shared beyond a single manager and im.example occurs in several rows, so a pin from
    // an earlier row could hide a missing one.
    QXHttpRequest::clearPinnedHosts();
    ASSERT_EQ(manager->dnsManager()
                  ->parseDnsServer(R"({"valid_before":"0","msync-im":{},"rest":{"hosts":[)" +
                                       c.host + "]}}",
                                   false)
                  ->code,
              0);
    EXPECT_EQ(manager->restBaseUrl(false, false), c.url) << c.host;
    EXPECT_EQ(manager->restBaseUrl(true, false), c.url + "/org/app") << c.host;
    if (!c.pinnedDomain.empty()) {
      EXPECT_EQ(QXHttpRequest::pinnedAddress(c.pinnedDomain), c.pinnedAddress) << c.host;
    }
  }
  EXPECT_EQ(requests(kListPath), 0u);

  LogLines log;
  ASSERT_EQ(manager->dnsManager()
                ->parseDnsServer(R"({"valid_before":"0","msync-im":{},"rest":{"hosts":[{}]}})", false)
                ->code,
            0);
  // An empty host object still counts as a host: the URL is built around an empty address, which
  // leaves three slashes, and the log tells of it.
  EXPECT_EQ(manager->restBaseUrl(true, false), "http:///org/app");
  EXPECT_EQ(log.count("restAddress is empty"), 1);
}

TEST_F(QXConfigManagerTest, RestBaseUrlWithTheNextHostIsEmptyWhenThereIsNone) {
  makeManager();
  configs->privateConfigs->enableDnsConfig = 0;
  configs->privateConfigs->restServer = "10.9.8.7";
  EXPECT_EQ(manager->restBaseUrl(true, true), "http://10.9.8.7/org/app");
  configs->privateConfigs->restServer.clear();
  // Once restServer is empty, asking for the next host gives an empty string, which a caller can
  // tell from a URL; asking for the current one still gives the bare scheme.
  EXPECT_EQ(manager->restBaseUrl(true, true), "");
  EXPECT_EQ(manager->restBaseUrl(false, false), "http://");
}

TEST_F(QXConfigManagerTest, DefaultsOfTheConfigs) {
  makeManager();
  EXPECT_EQ(manager->sdkVersion(), "3.1.1");
  EXPECT_EQ(manager->resource(), "mobile");
  EXPECT_EQ(manager->chatDomain(), kDefaultChatDomain);
  EXPECT_EQ(manager->conferenceDomain(), kDefaultConferenceDomain);
  // The manager is not made anew: the getters read the configs at the time of the call, so later
  // changes show at once.
  configs->sdkVersion = "3.1.3";
  configs->resource = "tablet";
  configs->privateConfigs->chatDomain = "chat.example";
  configs->privateConfigs->conferenceDomain = "groups.example";
  EXPECT_EQ(manager->sdkVersion(), "3.1.3");
  EXPECT_EQ(manager->resource(), "tablet");
  EXPECT_EQ(manager->chatDomain(), "chat.example");
  EXPECT_EQ(manager->conferenceDomain(), "groups.example");
  EXPECT_FALSE(manager->sortMessageByServerTime());
  configs->sortMessageByServerTime = true;
  EXPECT_TRUE(manager->sortMessageByServerTime());
}

// ---- token ----

TEST_F(QXConfigManagerTest, TokenGrantResults) {
  makeManager();
  const ScriptedReply gatewayTimeout = ScriptedReply::json("{}", 504);
  // A 5xx status or a dropped connection is tried once more, so these rows count two requests. A
  // refusal or a 2xx without a usable token ends at the first. Two 504 answers give 301 and two
  // dropped connections 303, while a second try that gets a proper answer gives that answer's
  // code.
  const struct {
    const char* name;
    std::string user, password;
    std::vector<ScriptedReply> replies;  // in place of the server's own answers
    int dropped;                         // connections closed without an answer
    int code;
    size_t requests;
  } cases[] = {
      {"granted", kUser, kPassword, {}, 0, 0, 1},
      {"wrong password", kUser, "wrong", {}, 0, 202, 1},
      {"unknown user", "nobody", kPassword, {}, 0, 204, 1},
      {"504 twice", kUser, kPassword, {gatewayTimeout, gatewayTimeout}, 0, 301, 2},
      {"504 then granted", kUser, kPassword, {gatewayTimeout}, 0, 0, 2},
      {"504 then wrong password", kUser, "wrong", {gatewayTimeout}, 0, 202, 2},
      {"500 then granted", kUser, kPassword, {ScriptedReply::json("{}", 500)}, 0, 0, 2},
      {"2xx without token", kUser, kPassword, {ScriptedReply::json(R"({"expires_in":1})")}, 0, 303, 1},
      {"2xx token not text", kUser, kPassword, {ScriptedReply::json(R"({"access_token":12})")}, 0, 303, 1},
      {"2xx not JSON", kUser, kPassword, {ScriptedReply::json("<html>")}, 0, 303, 1},
      {"no answer twice", kUser, kPassword, {}, 2, 303, 2},
  };
  for (const auto& c : cases) {
    server->log().clear();
    server->clearFaults();
    for (const auto& r : c.replies) server->script(kTokenPath, r);
    if (c.dropped) server->setFault(kTokenPath, Fault{.dropConnection = true}, c.dropped);
    // The marker shows that a failed fetch leaves the out parameter as it was.
    std::string token = "before";
    EXPECT_EQ(manager->fetchTokenForUser(c.user, c.password, token), c.code) << c.name;
    EXPECT_EQ(requests(kTokenPath), c.requests) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(server->model().userOfToken(token).value_or(""), kUser) << c.name;
      EXPECT_EQ(manager->loginInfo().token(), token) << c.name;
    } else {
      EXPECT_EQ(token, "before") << c.name;
    }
  }
  // The log was cleared for the last row, whose requests were dropped but still logged, so this is
  // the second request of that row.
  const auto grant = server->log().last(kTokenPath);
  ASSERT_TRUE(grant);
  EXPECT_EQ(grant->method, "POST");
  rapidjson::Document body;
  body.Parse(grant->body.c_str());
  ASSERT_TRUE(body.IsObject());
  EXPECT_STREQ(body["grant_type"].GetString(), "password");
  EXPECT_STREQ(body["username"].GetString(), kUser);
  EXPECT_STREQ(body["password"].GetString(), kPassword);
}

TEST_F(QXConfigManagerTest, FailedFetchKeepsThePreviousToken) {
  makeManager();
  scriptToken("first-token");
  ASSERT_EQ(manager->fetchToken("alice", "pa55word"), 0);
  EXPECT_EQ(manager->loginInfo().tokenTime(), kStart);
  server->script(kTokenPath, ScriptedReply::json("{}", 400));
  EXPECT_EQ(manager->fetchToken("alice", "pa55word"), 202);
  EXPECT_EQ(manager->loginInfo().token(), "first-token");
  std::string stored;
  int64_t time = 0;
  ASSERT_TRUE(database->loadToken("alice", stored, time));
  EXPECT_EQ(stored, "first-token");
  EXPECT_EQ(time, kStart);

  // getToken hands out the old (expired) token when the refresh fails.
  setNow(kStart + QXConfigManager::kTokenLifetimeMillis);
  server->script(kTokenPath, ScriptedReply::json("{}", 404));
  EXPECT_EQ(manager->getToken(false), "first-token");
  std::string out = "x";
  server->script(kTokenPath, ScriptedReply::json("{}", 404));
  // Unlike getToken, getUserToken reports the failure and empties its out parameter, so the caller
  // does not get the expired token.
  EXPECT_EQ(manager->getUserToken(out, false)->code, 204);
  EXPECT_EQ(out, "");
}

TEST_F(QXConfigManagerTest, TokenIsUsedForUnderSixAndAHalfDays) {
  makeManager();
  scriptToken("day-one");
  EXPECT_EQ(manager->getToken(false), "day-one");
  EXPECT_EQ(requests(kTokenPath), 1u);

  // The lifetime is 6.5 days: 6.5 * 86400000 = 561600000 ms. One millisecond less is still valid,
  // so the count of requests stays at 1; at 561600000 the token is expired and a fetch follows.
  setNow(kStart + 561599999);
  EXPECT_EQ(manager->getToken(false), "day-one");
  std::string out;
  EXPECT_EQ(manager->getUserToken(out, false)->code, 0);
  EXPECT_EQ(out, "day-one");
  EXPECT_EQ(requests(kTokenPath), 1u);

  setNow(kStart + 561600000);
  scriptToken("day-seven");
  EXPECT_EQ(manager->getToken(false), "day-seven");
  EXPECT_EQ(requests(kTokenPath), 2u);
  EXPECT_EQ(manager->loginInfo().tokenTime(), kStart + 561600000);

  // Asked for, a token is fetched however fresh the old one is.
  scriptToken("refetched");
  EXPECT_EQ(manager->authorizationHeaderValue(true), "Bearer refetched");
  EXPECT_EQ(requests(kTokenPath), 3u);
  EXPECT_EQ(manager->authorizationHeaderValue(false), "Bearer refetched");
  EXPECT_EQ(requests(kTokenPath), 3u);
}

TEST_F(QXConfigManagerTest, StoredTokenIsReadOnceAndClearedLoginFetchesAgain) {
  makeManager();
  ASSERT_TRUE(database->saveToken("alice", "stored-token", kStart - 1000));
  // Here -1 stands for a database not read yet, and the first getToken then reads it. The token is
  // one second old, so it is used without a request.
  EXPECT_EQ(manager->loginInfo().tokenTime(), -1);
  EXPECT_EQ(manager->getToken(false), "stored-token");
  EXPECT_EQ(manager->loginInfo().tokenTime(), kStart - 1000);
  // A second read of the database would bring up this newer text; getting the old one shows that
  // the login record is used.
  ASSERT_TRUE(database->saveToken("alice", "changed-behind", kStart));
  EXPECT_EQ(manager->getToken(false), "stored-token");
  EXPECT_EQ(requests(kTokenPath), 0u);

  manager->clearLoginInfo();
  const auto cleared = manager->loginInfo();
  EXPECT_EQ(cleared.userName(), "");
  EXPECT_EQ(cleared.password(), "");
  EXPECT_EQ(cleared.token(), "");
  // The time is now 0, not -1: after a clear the database is not read again, which is why the
  // getToken below makes a request even though a fresh token was stored.
  EXPECT_EQ(cleared.tokenTime(), 0);

  manager->setLoginUser("alice", "pa55word");
  scriptToken("fresh-token");
  EXPECT_EQ(manager->getToken(false), "fresh-token");
  EXPECT_EQ(requests(kTokenPath), 1u);
  std::string stored;
  int64_t time = 0;
  ASSERT_TRUE(database->loadToken("alice", stored, time));
  EXPECT_EQ(stored, "fresh-token");
}

TEST_F(QXConfigManagerTest, LogsNeverHoldTheTokenOrThePassword) {
  const std::string password = "Secret-Pass-8812";
  ASSERT_TRUE(server->model().addUser("bob", password));
  const std::string logDir = work.file("logs");
  QXLog& log = QXLog::getInstance();
  // The log is one object for the whole process, so its folder is kept here and put back at the
  // end.
  const std::string previousDir = log.getLogPath();
  ASSERT_TRUE(makeDirectory(logDir));
  log.setLogPath(logDir);

  makeManager("bob");
  manager->setLoginUser("bob", password);
  // The refused first request brings the failure path into the log; with no earlier token to fall
  // back on, getToken gives an empty string. The next call gets the server's own answer.
  server->script(kTokenPath, ScriptedReply::json(R"({"error":"invalid_grant"})", 400));
  EXPECT_EQ(manager->getToken(false), "");
  const std::string token = manager->getToken(false);
  // maskedSecret hides texts of up to 8 characters completely, so the tail looked for below needs
  // a longer token.
  ASSERT_GT(token.size(), 8u);
  EXPECT_EQ(manager->getToken(false), token);
  // The stored token read back from the database is shown as its tail only.
  makeManager("bob");
  manager->setLoginUser("bob", password);
  LogLines lines;
  EXPECT_EQ(manager->getToken(false), token);
  EXPECT_EQ(lines.count("token is valid:  ***" + token.substr(token.size() - 4) + " time: "), 1);
  log.flush();

  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(logDir)) {
    ++files;
    const std::string text = readFile(entry.path());
    EXPECT_EQ(text.find(token), std::string::npos) << entry.path();
    EXPECT_EQ(text.find(password), std::string::npos) << entry.path();
  }
  // Without a file the loop would have checked nothing and passed.
  EXPECT_GT(files, 0u);
  if (!previousDir.empty()) log.setLogPath(previousDir);
}

TEST_F(QXConfigManagerTest, LoginRecordReadersNeverSeeATornText) {
  makeManager();
  // 300 characters are more than a string usually keeps within itself, so the text lies on the
  // heap and a read without a lock could see a half-changed one.
  const std::string a(300, 'a'), b(300, 'b');
  manager->setLoginUser(a, a);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) manager->setLoginUser(i % 2 ? a : b, i % 2 ? a : b);
  });
  int torn = 0;
  for (int i = 0; i < 20000; ++i) {
    // loginInfo is one snapshot, so name and password must be the same text, as the writer sets
    // them in pairs. loginUserName is a separate read and is checked alone.
    const auto info = manager->loginInfo();
    const std::string name = info.userName();
    torn += (name != a && name != b) || info.password() != name;
    const std::string single = manager->loginUserName();
    torn += single != a && single != b;
  }
  // The writer loops until the flag is set; joining first would wait for ever.
  stop = true;
  writer.join();
  EXPECT_EQ(torn, 0);
}

// The tail shows only from 9 characters on: 123456789 gives ***6789, while a tail of 12345678
// would expose half of it, so that one is hidden whole.
TEST(QXConfigManagerMaskTest, SecretsShowOnlyTheirLastFourCharacters) {
  EXPECT_EQ(QXConfigManager::maskedSecret(""), "");
  EXPECT_EQ(QXConfigManager::maskedSecret("short"), "***");
  EXPECT_EQ(QXConfigManager::maskedSecret("12345678"), "***");
  EXPECT_EQ(QXConfigManager::maskedSecret("123456789"), "***6789");
}

}  // namespace
}  // namespace quillon::testing
