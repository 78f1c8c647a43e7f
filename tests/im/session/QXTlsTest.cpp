// REST exchanges over TLS: verification stays on, an https host with a
// domain and an IP is reached through a pin to the IP, and a certificate
// that is not trusted fails with nothing retried over plain http.

#include <gtest/gtest.h>

#include "im/runtime/QXHttpRequest.h"
#include "tests/im/session/SessionFixture.h"
#include "tests/support/TestCa.h"

namespace quillon::testing {
namespace {

using sandbox::ScriptedReply;

constexpr const char* kDomain = "im.sandbox.test";

class QXTlsTest : public SessionFixture {
 protected:
  // The IM REST server again, served over HTTPS with a certificate for
  // 127.0.0.1 and kDomain from a throw-away authority.
  static void SetUpTestSuite() {
    SessionFixture::SetUpTestSuite();
    certificates = ovtest::makeTestCertificates(kDomain);
    ASSERT_FALSE(certificates.caPem.empty());
    tlsServer = new sandbox::ImRestServer(std::make_shared<sandbox::ImModel>());
    tlsServer->useTls(certificates.serverCertPem, certificates.serverKeyPem);
    ASSERT_TRUE(tlsServer->start());
  }
  static void TearDownTestSuite() {
    delete tlsServer;
    tlsServer = nullptr;
    SessionFixture::TearDownTestSuite();
  }

  void SetUp() override {
    SessionFixture::SetUp();
    tlsServer->reset();
    tlsServer->model().addAppKey(kAppKey);
    tlsServer->model().addUser(kUser, kPassword);
    caFile = ovtest::writePemFile(certDir.path(), "ca.pem", certificates.caPem);
    ASSERT_FALSE(caFile.empty());
    QXHttpRequest::setCaFile(caFile);
    makeManager();
    configs->usingHttps = true;
    configs->privateConfigs->serverListUrl = tlsServer->serverListUrl();
  }
  void TearDown() override {
    QXHttpRequest::setCaFile("");
    SessionFixture::TearDown();
  }

  // Loads a list whose one REST host is `host` (a JSON object).
  void useRestHost(const std::string& host) {
    ASSERT_EQ(manager->dnsManager()
                  ->parseDnsServer(serverList(R"("valid_before":"0")",
                                              R"({"hosts":[{"ip":"127.0.0.1","port":"6717"}]})",
                                              R"({"hosts":[)" + host + "]}"),
                                   false)
                  ->code,
              0);
  }
  static std::string tlsAddress() { return "127.0.0.1:" + std::to_string(tlsServer->port()); }
  static std::string domainHost(const std::string& domain) {
    return R"({"domain":")" + domain + R"(","ip":")" + tlsAddress() + R"(","protocol":"https"})";
  }

  static inline ovtest::TestCertificates certificates;
  static inline sandbox::ImRestServer* tlsServer = nullptr;
  TempDir certDir;
  std::string caFile;
};

TEST_F(QXTlsTest, HttpsServerListAndTokenWithVerification) {
  // The list comes over https and names the server's https REST host.
  std::string token;
  EXPECT_EQ(manager->getUserToken(token, false)->code, 0);
  EXPECT_EQ(tlsServer->model().userOfToken(token).value_or(""), kUser);
  EXPECT_EQ(manager->restBaseUrl(true, false), "https://" + tlsAddress() + "/org/app");
  EXPECT_EQ(tlsServer->log().count(kListPath), 1u);
  EXPECT_EQ(tlsServer->log().count(kTokenPath), 1u);
  EXPECT_EQ(server->log().size(), 0u);
}

TEST_F(QXTlsTest, DomainAndIpHostIsReachedThroughThePin) {
  useRestHost(domainHost(kDomain));
  const std::string authority = std::string(kDomain) + ":" + std::to_string(tlsServer->port());
  EXPECT_EQ(manager->restBaseUrl(true, false), "https://" + authority + "/org/app");
  EXPECT_EQ(manager->fetchToken(kUser, kPassword), 0);
  const auto grant = tlsServer->log().last(kTokenPath);
  ASSERT_TRUE(grant);
  EXPECT_EQ(grant->header("host").value_or(""), authority);
  const std::string token = manager->loginInfo().token();
  EXPECT_TRUE(tlsServer->model().userOfToken(token));

  // The certificate is checked against the domain in the URL: one it does
  // not name fails, although the connection goes to the same server.
  useRestHost(domainHost("other.sandbox.test"));
  tlsServer->log().clear();
  EXPECT_EQ(manager->fetchToken(kUser, kPassword), 303);
  EXPECT_EQ(tlsServer->log().size(), 0u);
  EXPECT_EQ(manager->loginInfo().token(), token);
}

TEST_F(QXTlsTest, UntrustedCertificateFailsAndNothingGoesOverHttp) {
  const auto other = ovtest::makeTestCertificates(kDomain);  // another authority
  QXHttpRequest::setCaFile(ovtest::writePemFile(certDir.path(), "other.pem", other.caPem));
  EXPECT_EQ(manager->dnsManager()->getDnsListFromServer()->code, 303);
  for (const std::string& host :
       {R"({"ip":")" + tlsAddress() + R"(","protocol":"https"})", domainHost(kDomain)}) {
    useRestHost(host);
    std::string token = "kept";
    EXPECT_EQ(manager->fetchTokenForUser(kUser, kPassword, token), 303) << host;
    EXPECT_EQ(token, "kept");
  }
  // Nothing arrived anywhere: not over TLS, and no retry over plain http.
  EXPECT_EQ(tlsServer->log().size(), 0u);
  EXPECT_EQ(server->log().size(), 0u);

  // The system store does not know the authority either.
  QXHttpRequest::setCaFile("");
  std::string token;
  EXPECT_EQ(manager->fetchTokenForUser(kUser, kPassword, token), 303);
  EXPECT_EQ(tlsServer->log().size(), 0u);
}

}  // namespace
}  // namespace quillon::testing
