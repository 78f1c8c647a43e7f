/*
 * Each test gets a QXClient from create() whose options point at the sandbox's server list, so its
 * requests land where requests() and pings() can count them. SetUp only registers the app key and
 * users and creates the client; a test then calls setUp() to initialize it, or loggedIn() to
 * initialize, sign in and wait for the connection. Recorder turns client delegate callbacks into
 * text that can be compared in order.
 */
#pragma once
// A client of its own over the sandbox's IM servers (users alice and bob),
// with a fresh home and the virtual clock for every test.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "im/client/QXClient.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/im/client/ClientFixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/SandboxSuite.h"

namespace qxtest {

using ovtest::eventually;

// The paths below are this key with "#" turned into "/", plus the user name, so they have to
// change together with kAppKey and kUser.
inline constexpr const char* kAppKey = "org#app";
inline constexpr const char* kUser = "alice";
inline constexpr const char* kPassword = "pa55word";
inline constexpr const char* kUserPath = "/org/app/users/alice";
inline constexpr const char* kDevicesPath = "/org/app/devices";

// Client delegate calls as text, in the order they arrived (main queue).
class Recorder : public QXClientDelegate {
 public:
  void didConnectionStateChanged(QXConnectionState state) override {
    add("state " + std::to_string(state));
  }
  void didAutoLoginWithError(const std::optional<QXError>& error) override {
    // 0 stands for an auto login that ended without an error.
    add("autoLogin " + std::to_string(error ? error->code : 0));
  }
  void didLoginFromOtherDevice() override { add("otherDevice"); }
  void didRemovedFromServer() override { add("removed"); }

  std::vector<std::string> calls() {
    std::lock_guard lk(mu_);
    return calls_;
  }

 private:
  void add(std::string call) {
    std::lock_guard lk(mu_);
    calls_.push_back(std::move(call));
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
};

class ClientSandboxTest : public ovtest::SandboxSuite<ClientFixture> {
 protected:
  void SetUp() override {
    SandboxSuite::SetUp();
    box->imRest().model().addAppKey(kAppKey);
    box->imRest().model().addUser(kUser, kPassword);
    box->imRest().model().addUser("bob", "b0bpass");
    client = QXClient::create();
  }
  void TearDown() override {
    // The client goes first, so that work still queued on the main queue is run before the base
    // fixture resets the shared state and removes the home.
    client.reset();
    pumpMain();
    ClientFixture::TearDown();
  }

  std::shared_ptr<QXOptions> makeOptions(const std::string& appkey = kAppKey) {
    auto options = std::make_shared<QXOptions>();
    options->setupAppkey(appkey);
    options->setServerListUrl(box->imRest().serverListUrl());
    options->setApnsCertName("cert");
    // Inside the test's own home, so the client's files go away with it.
    options->setWorkPath(home + "/work");
    return options;
  }
  void setUp() { ASSERT_FALSE(client->initializeSDKWithOptions(makeOptions())); }
  void loggedIn(const std::string& user = kUser) {
    setUp();
    // The password is kPassword for any user, so another name works only if it was registered with
    // that password. A failed ASSERT here leaves just this helper, not the calling test.
    ASSERT_FALSE(client->loginWithUsername(user, kPassword));
    ASSERT_TRUE(eventually([&] { return client->isConnected(); }));
  }
  // Pumps the main queue until `pred` holds.
  static bool mainUntil(const std::function<bool()>& pred) {
    return dispatch::RunLoop::main().runUntil(pred, ovtest::kFarLimit);
  }
  static int32_t code(const std::optional<QXError>& error) { return error ? error->code : 0; }
  static std::string defaultsText(const char* key) {
    // A missing key and a stored empty string both read as "".
    return ns::UserDefaults::standard()->stringForKey(key).value_or("");
  }
  size_t requests(const std::string& path, const std::string& method = {}) const {
    size_t n = 0;
    // An empty method counts requests of every method on the path.
    for (const auto& r : box->imRest().log().forPath(path)) n += method.empty() || r.method == method;
    return n;
  }
  size_t pings() const { return box->imSync().received(sandbox::ImSyncServer::kCommandUnread).size(); }

  std::shared_ptr<QXClient> client;
};

}  // namespace qxtest
