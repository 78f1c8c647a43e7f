// Reply size caps of HttpSession against the sandbox server's oversize faults.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/HttpSession.h"
#include "tests/support/TempDir.h"
#include "tools/sandbox/SandboxServer.h"
#include "tests/support/Eventually.h"

namespace {

namespace fs = std::filesystem;
using ns::HttpResponse;

// 262144 bytes. It is both the session's limit for replies held in memory and the unit from which
// the tests derive their body sizes.
constexpr int64_t kCap = 256 * 1024;

// Runs a session against a local server whose reply can be distorted by a fault. The server must
// be up before a request is built, since the address comes from it.
class HttpReplyCapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    server_.script("reply", sandbox::ScriptedReply::json(R"({"result":"success"})"), true);
    dir_ = ovtest::makeTempDir("ov-caps");
    ASSERT_FALSE(dir_.empty());
    // Downloads stream in the home's temporary-downloads folder.
    ns::AppHome::setRoot(dir_ + "/home");
    ns::HttpSession::Configuration config;
    config.cookieStorage = nullptr;
    config.maxDataReplyBytes = kCap;
    session_ = std::make_unique<ns::HttpSession>(config);
  }
  // The session goes first, while its server still runs, and the home is moved away before the
  // folder that holds it is deleted.
  void TearDown() override {
    session_.reset();
    server_.stop();
    ns::AppHome::setRoot("");
    ovtest::removeTempDir(dir_);
  }

  // Turns a callback into a return value: start launches the task with a completion that fills
  // out, and the main loop runs until it has. On time-out the test is marked failed and an empty
  // response returned.
  template <class Start>
  HttpResponse await(Start start) {
    std::optional<HttpResponse> out;
    start([&](const HttpResponse& r) { out = r; });
    EXPECT_TRUE(dispatch::RunLoop::main().runUntil([&] { return out.has_value(); },
                                                   ovtest::kFarLimit));
    return out.value_or(HttpResponse{});
  }
  HttpResponse fetch() {
    return await([&](ns::HttpSession::Completion done) {
      session_->dataTask(ns::HttpRequest("GET", server_.baseUrl() + "reply"), done,
                         dispatch::Queue::main());
    });
  }
  // The last argument is a limit for this one task, separate from the session's limit on data
  // replies.
  HttpResponse download(const std::string& dest, int64_t maxBytes) {
    return await([&](ns::HttpSession::Completion done) {
      session_->downloadTask(ns::HttpRequest("GET", server_.baseUrl() + "reply"), dest, done,
                             dispatch::Queue::main(), {}, maxBytes);
    });
  }

  sandbox::SandboxServer server_{"caps"};
  std::unique_ptr<ns::HttpSession> session_;
  std::string dir_;
};

TEST_F(HttpReplyCapTest, DataRepliesOverTheCapEndWithAClearErrorAndNoBody) {
  struct Case {
    const char* what;
    sandbox::Fault fault;
    bool refused;
  };
  sandbox::Fault atCap, overCap, declared, endless;
  atCap.bodyBytes = kCap;
  overCap.bodyBytes = kCap + 1;
  // The header promises 200 MiB while the body stays small, so the refusal has to come from the
  // declared length.
  declared.declaredLength = 200 * 1024 * 1024;
  // No length is announced here, so the limit has to be enforced by counting bytes as they arrive.
  endless.endlessChunks = true;
  const Case cases[] = {
      {"a body exactly at the cap", atCap, false},
      {"a body one byte over", overCap, true},
      {"a declared length over the cap (the body itself is small)", declared, true},
      {"a chunked reply that never ends", endless, true},
  };
  for (const auto& c : cases) {
    // The fault covers one request, which is why the fetch after the loop gets the plain reply
    // again.
    server_.setFault("reply", c.fault, 1);
    const HttpResponse r = fetch();
    if (!c.refused) {
      EXPECT_FALSE(r.failed()) << c.what;
      // The limit is inclusive: 262144 bytes pass, 262145 do not.
      EXPECT_EQ(r.body.size(), static_cast<size_t>(kCap)) << c.what;
      continue;
    }
    ASSERT_TRUE(r.failed()) << c.what;
    EXPECT_EQ(r.error->domain, ns::kURLErrorDomain) << c.what;
    EXPECT_EQ(r.error->code, ns::kURLErrorDataLengthExceedsMaximum) << c.what;
    // What arrived before the limit was hit is dropped, so a caller never sees a truncated body.
    EXPECT_TRUE(r.body.empty()) << c.what;
  }
  // The session goes on normally afterwards.
  const HttpResponse after = fetch();
  EXPECT_FALSE(after.failed());
  EXPECT_EQ(after.body, R"({"result":"success"})");
}

TEST_F(HttpReplyCapTest, DownloadsStreamPastTheMemoryCapAndStopAtTheirOwn) {
  // A file larger than the memory cap is saved whole.
  sandbox::Fault big;
  big.bodyBytes = 4 * kCap;
  server_.setFault("reply", big, 1);
  const std::string saved = dir_ + "/big.bin";
  // The body is 1 MiB, four times the memory limit but under the 2 MiB allowed to this task.
  HttpResponse r = download(saved, 8 * kCap);
  ASSERT_FALSE(r.failed()) << r.error->localizedDescription();
  EXPECT_EQ(fs::file_size(saved), static_cast<uintmax_t>(4 * kCap));

  // Past the task's cap the transfer stops; the file in place stays untouched
  // and no partial file is left.
  sandbox::Fault endless;
  endless.endlessChunks = true;
  server_.setFault("reply", endless, 1);
  // Uses the same destination on purpose, so the size check below shows that the earlier file
  // survived.
  r = download(saved, kCap);
  ASSERT_TRUE(r.failed());
  EXPECT_EQ(r.error->code, ns::kURLErrorDataLengthExceedsMaximum);
  EXPECT_EQ(fs::file_size(saved), static_cast<uintmax_t>(4 * kCap));
  size_t files = 0;
  // The walk includes the home folder, where downloads stream, so a leftover partial file would
  // raise the count above the one saved file.
  for (const auto& e : fs::recursive_directory_iterator(dir_))
    files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

}  // namespace
