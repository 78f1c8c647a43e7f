/*
 * Exercises how the SDK gets its server addresses: downloading a host list from a scripted local
 * server, parsing it, saving it to disk, reloading it at start, and moving from one host to the
 * next. The tests go through a manager built by the fixture and judge results by numeric error
 * code, by the parsed config and by the number of list requests the server logged. That count is
 * what tells an answer from memory or from the saved file apart from a new download. Time comes
 * from the fixture's settable clock, so expiry can be checked to the millisecond.
 */
#include "im/session/QXDNSManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "im/runtime/QXConstants.h"
#include "tests/im/session/SessionFixture.h"
#include "tests/support/HostileJson.h"

namespace quillon::testing {
namespace {

using sandbox::ScriptedReply;
using Host = QXDNSManager::QXHost;

// Added to kStart, this gives the expiry the tests expect when a list's own "valid_before" is
// zero, past or not a number.
constexpr int64_t kThreeDays = QXDNSManager::kGraceMillis;

// Builds one host group, for example {"hosts":[{"ip":"a","protocol":"http"}]}. The addresses go in
// unescaped, so they must not contain quotes or backslashes.
std::string hostsJson(const std::vector<std::string>& ips, const std::string& protocol = "http") {
  std::string out = R"({"hosts":[)";
  for (size_t i = 0; i < ips.size(); ++i)
    out += (i ? "," : "") + std::string(R"({"ip":")") + ips[i] + R"(","protocol":")" + protocol +
           R"("})";
  return out + "]}";
}

// Keeps the list's own order. Parsed lists are shuffled, so callers sort the result before
// comparing it with fixed addresses.
std::vector<std::string> ipsOf(const QXVector<Host>& hosts) {
  std::vector<std::string> out;
  for (const Host& h : hosts.snapshot()) out.push_back(h.ip);
  return out;
}

class QXDNSManagerTest : public SessionFixture {
 protected:
  // A test that calls makeManager() again has to fetch dns again too, or it keeps talking to the
  // previous manager's object.
  void SetUp() override {
    SessionFixture::SetUp();
    makeManager();
    dns = manager->dnsManager();
  }
  // A null error becomes -1, which matches none of the codes expected here, so a missing result
  // fails the check instead of crashing the test.
  int code(const std::shared_ptr<QXError>& e) { return e ? e->code : -1; }
  // Goes through getCurrentHost(), which loads or downloads a list when it needs one. Tests that
  // must look at the loaded list alone call getHost() instead.
  int currentHost(QXDNSManager::HostType type, Host& host) {
    return code(dns->getCurrentHost(type, host));
  }

  std::shared_ptr<QXDNSManager> dns;
};

TEST_F(QXDNSManagerTest, DownloadSavesParsesAndShufflesTheList) {
  const std::string body =
      serverList(R"("valid_before":"1800000000","gcm_enabled":"true")",
                 hostsJson({"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}));
  replaceServerList(body);
  Host host;
  // Nothing is loaded yet, so asking for a host is what triggers the download checked below.
  ASSERT_EQ(currentHost(QXDNSManager::REST, host), 0);
  EXPECT_EQ(host.ip, serverAddress());
  EXPECT_EQ(host.protocol, "http");
  ASSERT_EQ(requests(kListPath), 1u);
  const auto request = server->log().last(kListPath);
  // With no list loaded the version sent is 1. The "#" of the app key has to travel as %23,
  // because a bare one would start the URL's fragment.
  EXPECT_EQ(request->query, "sdk_version=3.1.1&app_key=org%23app&file_version=1");

  EXPECT_EQ(readFile(dns->savedListPath()), body);
  struct stat st {};
  ASSERT_EQ(::stat(dns->savedListPath().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto config = dns->dnsConfig();
  EXPECT_EQ(config.deploy_name, "sandbox");
  EXPECT_EQ(config.file_version, "7");
  // The list gives seconds and the config holds milliseconds: 1800000000 * 1000.
  EXPECT_EQ(config.valid_before, 1800000000000LL);
  EXPECT_TRUE(dns->gcmEnabled());
  auto msync = ipsOf(config.msyncHosts);
  std::sort(msync.begin(), msync.end());
  EXPECT_EQ(msync, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}));
  // The expiry is also kept as text under its own config key and written to the config file, where
  // a later start can find it.
  std::string dnsTime;
  ASSERT_TRUE(manager->getConfigValue(kKeyDnsTime, dnsTime));
  EXPECT_EQ(dnsTime, "1800000000000");
  EXPECT_NE(readFile(work.file(kConfigFileName)).find("\"dns_time\": \"1800000000000\""),
            std::string::npos);

  // Messaging hosts are handed out as they are, with their port.
  ASSERT_EQ(currentHost(QXDNSManager::MSYNC_IM, host), 0);
  // The current host is the first of the shuffled list, so this compares with element 0 of the
  // unsorted addresses.
  EXPECT_EQ(host.ip, ipsOf(config.msyncHosts)[0]);
  EXPECT_EQ(requests(kListPath), 1u);

  // The next list is asked for with the version of this one, from the
  // server-list host it names.
  EXPECT_EQ(code(dns->getDnsListFromServer()), 0);
  EXPECT_EQ(server->log().last(kListPath)->query,
            "sdk_version=3.1.1&app_key=org%23app&file_version=7");
}

// Checks both halves of a shuffle: no address is lost or doubled, and the order really varies.
TEST_F(QXDNSManagerTest, RandomServersIsAPermutation) {
  std::set<std::vector<std::string>> orders;
  for (int i = 0; i < 200; ++i) {
    QXVector<Host> list;
    for (const char* ip : {"a", "b", "c", "d"}) list.push_back(Host{"", ip, -1, ""});
    QXDNSManager::randomServers(list);
    auto ips = ipsOf(list);
    // The order has to be recorded before the sort below, which would make all rounds look the
    // same.
    orders.insert(ips);
    std::sort(ips.begin(), ips.end());
    ASSERT_EQ(ips, (std::vector<std::string>{"a", "b", "c", "d"}));
  }
  // Four hosts have 4! = 24 orders. An even shuffle shows nearly all of them in 200 rounds, so
  // asking for more than 10 leaves ample room for chance.
  EXPECT_GT(orders.size(), 10u);
  QXVector<Host> empty;
  QXDNSManager::randomServers(empty);
  EXPECT_TRUE(empty.empty());
}

// A usable time is cut to whole seconds and then multiplied by 1000, so 1900000000.5 gives
// 1900000000000 and not ...500. Too large a value stops at INT64_MAX instead of wrapping round.
// Zero, a past time or plain text gives three days from now, while an absent or null member parses
// without error but leaves no usable list.
TEST_F(QXDNSManagerTest, ValidBeforeRules) {
  const struct {
    const char* name;
    std::string member;
    int64_t validBefore;  // -1: no list loaded
  } cases[] = {
      {"zero", R"("valid_before":"0")", kStart + kThreeDays},
      {"past", R"("valid_before":"1000")", kStart + kThreeDays},
      {"future text", R"("valid_before":"1900000000")", 1900000000000LL},
      {"future number", R"("valid_before":1900000000)", 1900000000000LL},
      {"fractional number", R"("valid_before":1900000000.5)", 1900000000000LL},
      {"not a number", R"("valid_before":"soon")", kStart + kThreeDays},
      {"huge", R"("valid_before":"99999999999999999999")", INT64_MAX},
      {"absent", "", -1},
      {"null", R"("valid_before":null)", -1},
  };
  for (const auto& c : cases) {
    // All cases go through the same object, so "absent" and "null" also show that the expiry of
    // the case before does not linger.
    ASSERT_EQ(code(dns->parseDnsServer(serverList(c.member), false)), 0) << c.name;
    EXPECT_EQ(dns->dnsConfig().valid_before, c.validBefore) << c.name;
    Host host;
    for (auto type : {QXDNSManager::RESOLVER, QXDNSManager::MSYNC_IM, QXDNSManager::REST})
      EXPECT_EQ(code(dns->getHost(type, host)), c.validBefore == -1 ? 304 : 0) << c.name;
  }
}

TEST_F(QXDNSManagerTest, ListWithoutMessagingHostsIsRejected) {
  // A good list is loaded first, so that the first bad one is seen to wipe it: a failed parse
  // resets the config rather than keeping the old hosts.
  ASSERT_EQ(code(dns->parseDnsServer(serverList(), false)), 0);
  for (const std::string& bad : {serverList(R"("valid_before":"0")", ""), std::string("[]"),
                                 std::string("not json"), std::string()}) {
    EXPECT_EQ(code(dns->parseDnsServer(bad, false)), 303) << bad;
    const auto config = dns->dnsConfig();
    EXPECT_EQ(config.valid_before, -1);
    EXPECT_TRUE(config.restHosts.empty());
    Host host;
    EXPECT_EQ(code(dns->getHost(QXDNSManager::REST, host)), 304);
  }
  replaceServerList(serverList(R"("valid_before":"0")", ""));
  EXPECT_EQ(code(dns->getDnsListFromServer()), 303);
  EXPECT_EQ(requests(kListPath), 2u);  // the unparseable body is tried twice
}

TEST_F(QXDNSManagerTest, HttpsRestHostsAreKeptOnlyWhenAskedFor) {
  const std::string list =
      serverList(R"("valid_before":"0")", hostsJson({"10.0.0.9"}),
                 R"({"hosts":[{"ip":"10.0.0.1","protocol":"https"},{"ip":"10.0.0.2","protocol":"http"}]})");
  for (bool usingHttps : {false, true}) {
    // The list is parsed again after each change of the flag, since the filtering shows in the
    // parsed restHosts.
    configs->usingHttps = usingHttps;
    ASSERT_EQ(code(dns->parseDnsServer(list, false)), 0);
    auto ips = ipsOf(dns->dnsConfig().restHosts);
    std::sort(ips.begin(), ips.end());
    const std::vector<std::string> expected =
        usingHttps ? std::vector<std::string>{"10.0.0.1", "10.0.0.2"}
                   : std::vector<std::string>{"10.0.0.2"};
    EXPECT_EQ(ips, expected);
  }
}

// The first call downloads, the second takes the other host from memory, and the third runs past
// the end and downloads again, which makes two requests in all.
TEST_F(QXDNSManagerTest, NextHostThenAFreshListAfterTheLast) {
  const std::string two =
      serverList(R"("valid_before":"0")", hostsJson({"10.0.0.9"}), hostsJson({"10.0.0.1", "10.0.0.2"}));
  replaceServerList(two);
  Host first, second, third;
  ASSERT_EQ(currentHost(QXDNSManager::REST, first), 0);
  ASSERT_EQ(code(dns->getNextAvailableHost(QXDNSManager::REST, second)), 0);
  EXPECT_NE(first.ip, second.ip);
  EXPECT_EQ(requests(kListPath), 1u);

  replaceServerList(serverList(R"("valid_before":"0")", hostsJson({"10.0.0.9"}), hostsJson({"10.0.0.9"})));
  ASSERT_EQ(code(dns->getNextAvailableHost(QXDNSManager::REST, third)), 0);
  EXPECT_EQ(requests(kListPath), 2u);
  EXPECT_EQ(third.ip, "10.0.0.9");

  // A failed download goes to the caller.
  server->clearScripts();
  server->script(kListPath, ScriptedReply::json("{}", 504), true);
  // The list loaded last has a single REST host, so this call is past the end again and needs the
  // download that now answers 504, reported as 300.
  EXPECT_EQ(code(dns->getNextAvailableHost(QXDNSManager::REST, third)), 300);
}

// One request comes from the first lookup, and one more from each of the two calls for a next
// host, as an empty list is used up at once: three in total.
TEST_F(QXDNSManagerTest, EmptyHostListIsNeverReadPastItsEnd) {
  replaceServerList(serverList(R"("valid_before":"0")", hostsJson({"10.0.0.9"}), R"({"hosts":[]})"));
  Host host;
  EXPECT_EQ(currentHost(QXDNSManager::REST, host), 304);
  EXPECT_EQ(code(dns->getNextAvailableHost(QXDNSManager::REST, host)), 304);
  EXPECT_EQ(code(dns->getNextAvailableHost(QXDNSManager::REST, host)), 304);
  // The resolver list still names the server, so the downloads went there.
  EXPECT_EQ(requests(kListPath), 3u);
}

TEST_F(QXDNSManagerTest, AppKeyIsEncodedInTheQuery) {
  makeManager("alice", "org 1#app");
  dns = manager->dnsManager();
  EXPECT_EQ(code(dns->getDnsListFromServer()), 0);
  // The space becomes %20 rather than "+".
  EXPECT_EQ(server->log().last(kListPath)->query,
            "sdk_version=3.1.1&app_key=org%201%23app&file_version=1");
  EXPECT_EQ(QXDNSManager::urlEncode("org 1#app"), "org%201%23app");
}

TEST_F(QXDNSManagerTest, HostsFromThePrivateConfigsWhenTheListIsOff) {
  // A reference to the configs the manager already uses, so the addresses set further down take
  // effect without building a new manager.
  auto& priv = *configs->privateConfigs;
  priv.enableDnsConfig = 0;
  Host host;
  for (auto type : {QXDNSManager::RESOLVER, QXDNSManager::MSYNC_IM, QXDNSManager::REST}) {
    EXPECT_EQ(currentHost(type, host), 304) << type;
    EXPECT_EQ(code(dns->getNextAvailableHost(type, host)), 304) << type;
  }
  priv.chatServer = "10.0.0.5";
  priv.chatPort = 6717;
  priv.restServer = "10.0.0.6";
  priv.resolverServer = "10.0.0.7";
  ASSERT_EQ(currentHost(QXDNSManager::MSYNC_IM, host), 0);
  EXPECT_EQ(host.ip, "10.0.0.5");
  EXPECT_EQ(host.port, 6717);
  ASSERT_EQ(currentHost(QXDNSManager::REST, host), 0);
  EXPECT_EQ(host.ip, "10.0.0.6");
  EXPECT_EQ(host.protocol, "http");
  // No port is configured apart from the address for REST, and -1 stands for that.
  EXPECT_EQ(host.port, -1);
  ASSERT_EQ(code(dns->getHost(QXDNSManager::RESOLVER, host)), 0);
  EXPECT_EQ(host.ip, "10.0.0.7");
  EXPECT_EQ(requests(kListPath), 0u);
}

TEST_F(QXDNSManagerTest, SavedListIsReloadedAtStart) {
  // A list saved by an earlier run, long expired: parsed again with three
  // more days, no download.
  writeFile(work.file("server.json"), serverList(R"("valid_before":"1000")"));
  // The same moment as the saved list's "valid_before", in milliseconds: 1000 s * 1000.
  manager->insertConfigKeyValue(kKeyDnsTime, "1000000");
  Host host;
  ASSERT_EQ(currentHost(QXDNSManager::REST, host), 0);
  EXPECT_EQ(host.ip, serverAddress());
  EXPECT_EQ(requests(kListPath), 0u);
  EXPECT_EQ(dns->dnsConfig().valid_before, kStart + kThreeDays);

  // Within the three days nothing is read or downloaded again; after them
  // the saved file is read again.
  setNow(kStart + kThreeDays - 1);
  // Damaging the file shows that memory is used: a read of it would force a download and raise the
  // request count.
  writeFile(work.file("server.json"), "damaged");
  ASSERT_EQ(currentHost(QXDNSManager::REST, host), 0);
  EXPECT_EQ(requests(kListPath), 0u);
  // The expiry moment itself already counts as expired; one millisecond earlier the list was still
  // good.
  setNow(kStart + kThreeDays);
  ASSERT_EQ(currentHost(QXDNSManager::REST, host), 0);
  EXPECT_EQ(requests(kListPath), 1u);  // the damaged file made it download
  // Lists carry whole seconds, so the clock is cut to seconds before the validity is added and the
  // sum turned back into milliseconds.
  EXPECT_EQ(dns->dnsConfig().valid_before,
            (now() / 1000 + sandbox::ImRestServer::kListValiditySeconds) * 1000);
  EXPECT_NE(readFile(work.file("server.json")).find(serverAddress()), std::string::npos);
}

// A list whose "valid_before" or host port holds a value made to crash or
// mislead the reader: read with the sane value (a number that reads as 0 is
// no time: three days), or refused whole as unreadable (303, no list).
TEST_F(QXDNSManagerTest, HostileNumbersAndTextsReadSaneOrAreRefused) {
  for (const auto& c : ::hostile::jsonValues()) {
    SCOPED_TRACE(c.name);
    const bool refused = c.kind == ::hostile::JsonValue::kRefused;
    // The value goes in raw, without quotes, once as the expiry and once as a port, so both number
    // readers meet it.
    for (const std::string& list :
         {serverList(R"("valid_before":)" + c.text),
          serverList(R"("valid_before":"0")",
                     R"({"hosts":[{"ip":"127.0.0.1","port":)" + c.text + "}]}")}) {
      ASSERT_EQ(code(dns->parseDnsServer(list, false)), refused ? 303 : 0);
      Host host;
      EXPECT_EQ(code(dns->getHost(QXDNSManager::MSYNC_IM, host)), refused ? 304 : 0);
    }
  }
  // The digits shift the exponent by 11 more, to -2147483650, which is below the smallest 32-bit
  // integer. The number must still read as 0 and leave the port beside it intact.
  ASSERT_EQ(code(dns->parseDnsServer(serverList(R"("valid_before":0.00000000001e-2147483639)",
                                                R"({"hosts":[{"ip":"127.0.0.1","port":1}]})"),
                                     false)),
            0);
  EXPECT_EQ(dns->dnsConfig().valid_before, kStart + kThreeDays);
  Host host;
  ASSERT_EQ(code(dns->getHost(QXDNSManager::MSYNC_IM, host)), 0);
  EXPECT_EQ(host.port, 1);
}

// A list that does not read (nesting far too deep, cut off, not JSON, a
// number past the largest double, a lone surrogate) is an error, is not
// saved when downloaded, and is deleted when it was saved before, so no
// start reads it again.
TEST_F(QXDNSManagerTest, UnreadableListsAreRefusedAndNotKept) {
  // The entry with a NUL byte needs its explicit length of 17: 15 bytes of valid JSON, the NUL and
  // an "x". Built from the bare literal, the string would end at the NUL and be a well-formed
  // object.
  const std::string hostile[] = {
      R"({"msync-im":)" + std::string(300000, '['),
      R"({"msync-im":)" + std::string(100, '[') + std::string(100, ']') + "}",
      R"({"msync-im":{"hosts":[{"ip":"10.0.0.1","port":"1"}]})",  // cut off
      std::string("{\"msync-im\":{}}\0x", 17),
      R"({"msync-im":{"hosts":[]},"valid_before":2e308})",
      R"({"msync-im":{"hosts":[{"ip":"\udc00"}]}})",
  };
  for (const std::string& body : hostile) {
    // Shortened because one body is 300,000 characters long.
    SCOPED_TRACE(body.substr(0, 30));
    // Clears what the previous round left behind, so the file check below speaks for this body
    // alone.
    std::remove(dns->savedListPath().c_str());
    // Downloaded: refused (both attempts) and not saved.
    server->clearScripts();
    server->log().clear();
    server->script(kListPath, ScriptedReply::json(body), true);
    dns->clearDnsConfig();
    EXPECT_EQ(code(dns->getDnsListFromServer()), QXError::SERVER_UNKNOWN_ERROR);
    EXPECT_EQ(requests(kListPath), 2u);
    EXPECT_EQ(::access(dns->savedListPath().c_str(), F_OK), -1);

    // Saved by an earlier run: read once, deleted, and a new list fetched.
    writeFile(dns->savedListPath(), body);
    manager->insertConfigKeyValue(kKeyDnsTime, "1000000");
    replaceServerList(serverList(R"("valid_before":"1900000000")"));
    Host host;
    ASSERT_EQ(currentHost(QXDNSManager::REST, host), 0);
    EXPECT_EQ(host.ip, serverAddress());
    // Two refused attempts from above plus one good download; reading the damaged file costs no
    // request.
    EXPECT_EQ(requests(kListPath), 3u);
    EXPECT_EQ(readFile(dns->savedListPath()), serverList(R"("valid_before":"1900000000")"));

    // Offline, the damaged list is deleted all the same.
    writeFile(dns->savedListPath(), body);
    server->clearScripts();
    server->script(kListPath, ScriptedReply::json("{}", 503), true);
    dns->clearDnsConfig();
    // Must come after clearDnsConfig(), which sets this key to "-1" and would undo it. The
    // clearing itself is needed because the good list just fetched is valid until 1900000000 and
    // would otherwise answer from memory.
    manager->insertConfigKeyValue(kKeyDnsTime, "1000000");
    EXPECT_EQ(currentHost(QXDNSManager::REST, host), QXDNSManager::kNoUsableHost);
    EXPECT_EQ(::access(dns->savedListPath().c_str(), F_OK), -1);
    std::string dnsTime;
    ASSERT_TRUE(manager->getConfigValue(kKeyDnsTime, dnsTime));
    EXPECT_EQ(dnsTime, "-1");
  }
}

TEST_F(QXDNSManagerTest, ClearedListIsDownloadedAgain) {
  Host host;
  ASSERT_EQ(currentHost(QXDNSManager::REST, host), 0);
  dns->clearDnsConfig();
  std::string dnsTime;
  ASSERT_TRUE(manager->getConfigValue(kKeyDnsTime, dnsTime));
  EXPECT_EQ(dnsTime, "-1");
  // getHost() does not download, so a cleared list gives 304 here, while the getCurrentHost() call
  // that follows fetches a new one.
  EXPECT_EQ(code(dns->getHost(QXDNSManager::REST, host)), 304);
  ASSERT_EQ(currentHost(QXDNSManager::REST, host), 0);
  EXPECT_EQ(requests(kListPath), 2u);
}

// No list is loaded and sandbox mode starts no download, so the lookup ends with 304 and an
// untouched server.
TEST_F(QXDNSManagerTest, SandboxModeSkipsTheCheck) {
  configs->isSandboxMode = true;
  Host host;
  EXPECT_EQ(currentHost(QXDNSManager::REST, host), 304);
  EXPECT_EQ(requests(kListPath), 0u);
}

// A download gets two attempts, and a good second one hides the first failure. When both fail, 504
// is reported as 300 and 500 as 303.
TEST_F(QXDNSManagerTest, DownloadFailures) {
  const struct {
    const char* name;
    std::vector<ScriptedReply> replies;
    int code;
    size_t requests;
  } cases[] = {
      {"504 twice", {ScriptedReply::json("{}", 504), ScriptedReply::json("{}", 504)}, 300, 2},
      {"500 twice", {ScriptedReply::json("{}", 500), ScriptedReply::json("{}", 500)}, 303, 2},
      {"504 then a list", {ScriptedReply::json("{}", 504), ScriptedReply::json(serverList())}, 0, 2},
      {"unparseable then a list", {ScriptedReply::json("<html>"), ScriptedReply::json(serverList())}, 0, 2},
  };
  for (const auto& c : cases) {
    server->clearScripts();
    server->log().clear();
    // Queued without the repeat flag, so each attempt uses up one reply in order.
    for (const auto& r : c.replies) server->script(kListPath, r);
    dns->clearDnsConfig();
    EXPECT_EQ(code(dns->getDnsListFromServer()), c.code) << c.name;
    EXPECT_EQ(requests(kListPath), c.requests) << c.name;
  }
  // A failed download keeps the list that was loaded.
  server->clearScripts();
  server->script(kListPath, ScriptedReply::json("{}", 502), true);
  // This relies on the last case of the table having loaded a list. Unlike a body that fails to
  // parse, an error status leaves that list in place.
  EXPECT_EQ(code(dns->getDnsListFromServer()), 303);
  Host host;
  EXPECT_EQ(code(dns->getHost(QXDNSManager::REST, host)), 0);
}

// A port may be a number or text. Text is read up to the first non-digit, so "443x" gives 443, and
// a value of another type, such as true, gives -1.
TEST_F(QXDNSManagerTest, NumericPortsAreRead) {
  ASSERT_EQ(code(dns->parseDnsServer(
                serverList(R"("valid_before":"0")",
                           R"({"hosts":[{"ip":"10.0.0.1","port":6717},{"ip":"10.0.0.2","port":"443x"},{"ip":"10.0.0.3","port":true}]})")
                , false)),
            0);
  std::map<std::string, int> ports;
  // Keyed by address because the shuffle makes positions unpredictable.
  for (const Host& h : dns->dnsConfig().msyncHosts.snapshot()) ports[h.ip] = h.port;
  EXPECT_EQ(ports, (std::map<std::string, int>{{"10.0.0.1", 6717}, {"10.0.0.2", 443}, {"10.0.0.3", -1}}));
}

TEST_F(QXDNSManagerTest, ServerListAddressMustBeHttpsOrLoopbackHttp) {
  const struct {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://dns.example/quillon/server.json", true},
      {"http://127.0.0.1:8080/quillon/server.json", true},
      {"http://localhost/quillon/server.json", true},
      {"http://[::1]:80/quillon/server.json", true},
      {"http://dns.example/quillon/server.json", false},
      {"http://10.0.0.1/quillon/server.json", false},
      {"ftp://dns.example/quillon/server.json", false},
      {"https://dns.example/quillon/server.json?x=1", false},
      {"dns.example/quillon/server.json", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QXDNSManager::acceptableServerListUrl(c.url), c.ok) << c.url;
  EXPECT_TRUE(QXDNSManager::acceptableServerListUrl(QXChatPrivateConfigs::kDefaultServerListUrl));

  configs->privateConfigs->serverListUrl = "http://dns.example/quillon/server.json";
  // A refused address yields an empty URL, which ends the download with 303 and leaves no host to
  // hand out.
  EXPECT_EQ(dns->buildUrl(), "");
  EXPECT_EQ(code(dns->getDnsListFromServer()), 303);
  Host host;
  EXPECT_EQ(currentHost(QXDNSManager::REST, host), 304);
}

// An IPv6 address gets brackets so that a port can follow it without being mistaken for part of
// the address. IPv4 text, with or without a port, and an empty address stay as they are.
TEST_F(QXDNSManagerTest, SynthesizeIPv6KeepsIPv4Hosts) {
  for (const char* ip : {"127.0.0.1", "10.1.2.3", "127.0.0.1:8443", ""}) {
    Host host{"", ip, -1, ""};
    QXDNSManager::synthesizeIPv6(host);
    EXPECT_EQ(host.ip, ip);
  }
  Host v6{"", "::1", -1, ""};
  QXDNSManager::synthesizeIPv6(v6);
  EXPECT_EQ(v6.ip, "[::1]");
}

// The protocol comes back just as the host states it, whether the host is named by address or by
// domain. An empty one stays empty and is not filled in with "http".
TEST_F(QXDNSManagerTest, RestProtocolIsNeverDowngraded) {
  EXPECT_EQ(QXDNSManager::restProtocol(Host{"", "10.0.0.1", -1, "https"}), "https");
  EXPECT_EQ(QXDNSManager::restProtocol(Host{"im.example", "", -1, "https"}), "https");
  EXPECT_EQ(QXDNSManager::restProtocol(Host{"", "10.0.0.1", -1, "http"}), "http");
  EXPECT_EQ(QXDNSManager::restProtocol(Host{"", "10.0.0.1", -1, ""}), "");
}

}  // namespace
}  // namespace quillon::testing
