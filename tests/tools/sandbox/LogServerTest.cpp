/*
 * Posts to the sandbox's log server over HTTP and checks both the status it answers and what it
 * then holds. Each fixture test starts a Sandbox of its own, sends to a channel's URL, then reads
 * batches, records or crash forms straight from the server object, so a refusal can also be seen
 * by what is absent. The last test needs no Sandbox and works on bare servers.
 */
#include <gtest/gtest.h>

#include "tests/tools/sandbox/Curl.h"
#include "tools/sandbox/Sandbox.h"

using namespace sandbox;
using namespace sandbox_test;

namespace {

class LogServerTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test posts to a server that did not
  // start.
  void SetUp() override { ASSERT_TRUE(box.start()); }
  std::string channelUrl(const std::string& channel) {
    return box.logServer().baseUrl() + LogServer::channelPath(channel);
  }
  Sandbox box{SandboxConfig{}};
};

TEST_F(LogServerTest, AcceptsGzipJsonBatches) {
  const std::string batch = R"([{"module":"login","op":"a"},{"module":"login","op":"b"}])";
  Options gzipHeaders;
  gzipHeaders.headers = {"Content-Type: application/json; charset=UTF-8", "Content-Encoding: gzip",
                         "Accept-Encoding: gzip"};
  Reply r = postRaw(channelUrl(LogServer::kNormalChannel), gzip(batch), gzipHeaders);
  EXPECT_EQ(r.status, 200);
  // A gzip body without the encoding header is accepted too.
  EXPECT_EQ(postRaw(channelUrl("qel_logs:sys_new_ad_click_logs"), gzip(R"([{"aid":"7001"}])")).status, 200);

  ASSERT_EQ(box.logServer().batches(LogServer::kNormalChannel).size(), 1u);
  EXPECT_EQ(box.logServer().batches(LogServer::kNormalChannel)[0], batch);
  // One posted array is one batch but two records: the batch is the unpacked text whole, a record
  // the text of one element.
  const auto records = box.logServer().records(LogServer::kNormalChannel);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1], R"({"module":"login","op":"b"})");
  EXPECT_EQ(box.logServer().records("qel_logs:sys_new_ad_click_logs").size(), 1u);
}

TEST_F(LogServerTest, RejectsWhatIsNotGzipJson) {
  // The first three cases pair a good URL with a bad body, the last two a good body with a bad
  // URL, so each 400 has one cause.
  struct Case {
    const char* what;
    std::string url;
    std::string body;
  } cases[] = {
      {"plain JSON", channelUrl(LogServer::kNormalChannel), R"([{"a":1}])"},
      {"gzip of text", channelUrl(LogServer::kNormalChannel), gzip("not json")},
      {"damaged gzip", channelUrl(LogServer::kNormalChannel), gzip("[1,2,3]").substr(0, 12)},
      {"wrong level", box.logServer().baseUrl() + "log?_c=x&_l=info&_type=2", gzip("[]")},
      {"no channel", box.logServer().baseUrl() + "log?_l=alert&_type=2", gzip("[]")},
  };
  for (const auto& c : cases) EXPECT_EQ(postRaw(c.url, c.body).status, 400) << c.what;
  EXPECT_TRUE(box.logServer().batches(LogServer::kNormalChannel).empty());
}

TEST_F(LogServerTest, CrashFormsMustBeSigned) {
  const Fields record = {{"app", "OrvantaParent"}, {"type", "log_crash"}, {"extra", "name:X\nreason:Y"}};
  EXPECT_EQ(postForm(channelUrl(LogServer::kCrashChannel), signedFields(record, kDefaultSigningSalt)).status, 200);
  Reply bad = postForm(channelUrl(LogServer::kCrashChannel), signedFields(record, "WrongSalt123"));
  EXPECT_EQ(bad.status, 403);
  // Two forms were posted and one is held: the one refused with 403 left no trace.
  const auto forms = box.logServer().crashForms();
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0].at("extra"), "name:X\nreason:Y");
  EXPECT_EQ(forms[0].at("channel"), "100000");
  box.logServer().reset();
  EXPECT_TRUE(box.logServer().crashForms().empty());
}

}  // namespace

namespace {

// A server started and stopped with no request between them ends every time
// (its stop may come before its accept loop has begun on a loaded machine).
TEST(SandboxServerStopTest, AServerStoppedBeforeAnyRequestEndsEveryTime) {
  // The order of stop and accept loop varies by timing, so one round would prove little. Port 0
  // lets the system pick a free port each round.
  for (int round = 0; round < 50; ++round) {
    LogServer server;
    std::string why;
    ASSERT_TRUE(server.start("127.0.0.1", 0, &why)) << why;
    server.stop();
  }
}

}  // namespace
