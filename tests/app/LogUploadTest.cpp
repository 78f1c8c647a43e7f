/*
 * Follows log records from the local store to a sandbox log server. Ordinary events gather in user
 * defaults and go out as one batch, real-time events go out alone, and crash records are sent one
 * at a time as signed forms. Records leave the store once the server has accepted them, so the
 * tests compare what received() reads back with what the store still holds. Outcomes are handled
 * on the main queue, which is why a test must wait or drain before it looks at the store.
 */
#include "app/TNetWorkManager.h"
#include "app/TNetWorkManagerFiles.h"
#include "app/TVorClick.h"
#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/foundation/JSON.h"
#include "tests/app/SandboxFrameFixture.h"

namespace {

using sandbox::LogServer;
using sandbox::ScriptedReply;

class LogUploadTest : public SandboxFrameTest {
 protected:
  static std::vector<ns::Value> received(const std::string& channel) {
    std::vector<ns::Value> out;
    for (const auto& text : box->logServer().records(channel))
      out.push_back(*ns::JSON::parse(text));
    return out;
  }
  // The next request gets a 500 without the server taking anything in.
  static void failNext() { box->logServer().script("log", ScriptedReply::json("{}", 500)); }
  static size_t requests() { return box->logServer().log().count("/log"); }
  // Waits until the log server has answered `n` requests and the main queue
  // has handled what came back.
  static void settle(size_t n) {
    ASSERT_TRUE(box->logServer().log().waitForCount(n, "/log"));
    ASSERT_TRUE(waitFor([] { return !TVorClick::isUploading(); }));
  }
};

TEST_F(LogUploadTest, BatchArrivesGzippedInOrderAndEmptiesTheStore) {
  // A cookie for the log host must not travel with the upload.
  ns::HTTPCookieStorage::shared().setCookiesFromResponse({{"Set-Cookie", "sid=secret; Path=/"}},
                                                         box->logServer().baseUrl());
  TVorClick::event("a", "1");
  TVorClick::event("b", "2", ns::Value::dict({{"etc", ns::Value::dict({{"k", 1}})}}));
  TVorClick::updataTwentyMinLater();
  ASSERT_TRUE(waitFor([] { return TVorClick::norLogs().count() == 0; }));

  const auto records = received(LogServer::kNormalChannel);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["module"], "a");
  EXPECT_EQ(records[0]["op"], "1");
  EXPECT_EQ(records[1]["module"], "b");
  // The nested dictionary was turned into JSON text on its way out, so it comes back as a string,
  // not as a dictionary.
  EXPECT_EQ(records[1]["etc"], R"({"k":1})");
  EXPECT_EQ(records[1]["type"], "log_normal");
  EXPECT_EQ(records[1]["app"], "OrvantaParent");

  auto req = box->logServer().log().last("/log");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->method, "POST");
  EXPECT_EQ(req->param("_c"), LogServer::kNormalChannel);
  EXPECT_EQ(req->header("content-encoding"), "gzip");
  EXPECT_EQ(req->header("content-type"), "application/json; charset=UTF-8");
  EXPECT_FALSE(req->header("cookie"));
  // The store is the empty text after a successful upload.
  EXPECT_EQ(ns::UserDefaults::standard()->stringForKey("logNor"), "");
}

TEST_F(LogUploadTest, RecordStoredWhileTheBatchIsUnderWaySurvivesIt) {
  TVorClick::event("sent");
  // The batch is fixed here with one record in it. The next event joins the store behind it, so
  // success must remove what was sent rather than clear the store.
  TVorClick::updataNormalLog();
  // The outcome is handled on the main queue, which has not run yet.
  TVorClick::event("later");
  settle(1);
  ASSERT_TRUE(waitFor([] { return TVorClick::norLogs().count() == 1; }));
  EXPECT_EQ(TVorClick::norLogs().at(0)["module"], "later");
  ASSERT_EQ(received(LogServer::kNormalChannel).size(), 1u);

  TVorClick::updataNormalLog();
  ASSERT_TRUE(waitFor([] { return TVorClick::norLogs().count() == 0; }));
  ASSERT_EQ(received(LogServer::kNormalChannel).size(), 2u);
  EXPECT_EQ(received(LogServer::kNormalChannel)[1]["module"], "later");
}

TEST_F(LogUploadTest, RecordsTrimmedByTheCapDuringAnUploadAreCountedOnce) {
  ns::Value full = ns::Value::array();
  // Fills the store exactly to its cap, so that each further event has to push an old record out.
  for (size_t i = 0; i < TVorClick::kMaxStoredRecords; ++i)
    full.push(ns::Value::dict({{"module", std::to_string(i)}}));
  ns::UserDefaults::standard()->setString(*ns::JSON::write(full), "logNor");

  TVorClick::updataNormalLog();
  // Three newer records push the three oldest (already sent) out.
  TVorClick::event("n1");
  TVorClick::event("n2");
  TVorClick::event("n3");
  settle(1);
  // Removal has to allow for the sent records that the cap already dropped. With N as the cap, the
  // store holds N - 3 sent and 3 new ones. Taking N off the front would lose the new ones too, so
  // N - 3 go and n1, n2 and n3 stay.
  ASSERT_TRUE(waitFor([] { return TVorClick::norLogs().count() == 3; }));
  EXPECT_EQ(TVorClick::norLogs().at(0)["module"], "n1");
  EXPECT_EQ(received(LogServer::kNormalChannel).size(), TVorClick::kMaxStoredRecords);
}

TEST_F(LogUploadTest, FailedBatchKeepsEveryRecordAndEmptyStorePostsNothing) {
  TVorClick::updataNormalLog();
  TVorClick::updataCaptureCrash();
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(requests(), 0u);

  TVorClick::event("a");
  TVorClick::event("b");
  // This batch uses up the one scripted 500, so the second attempt below gets the server's normal
  // answer.
  failNext();
  TVorClick::updataNormalLog();
  settle(1);
  EXPECT_EQ(TVorClick::norLogs().count(), 2u);
  // No UI is touched by a background upload.
  EXPECT_TRUE(ui::testing::hudHistory().empty());

  TVorClick::updataNormalLog();
  ASSERT_TRUE(waitFor([] { return TVorClick::norLogs().count() == 0; }));
  EXPECT_EQ(received(LogServer::kNormalChannel).size(), 2u);
}

TEST_F(LogUploadTest, RealTimeEventIsUploadedAloneAndNotStored) {
  TVorClick::event("stored");
  // The true flag sends this record straight out; it must neither join the stored event nor take
  // it along.
  TVorClick::event("live", "now", true, ns::Value::dict({{"extra", "x"}}));
  settle(1);
  const auto records = received(LogServer::kNormalChannel);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["module"], "live");
  EXPECT_EQ(records[0]["extra"], "x");
  ASSERT_EQ(TVorClick::norLogs().count(), 1u);
  EXPECT_EQ(TVorClick::norLogs().at(0)["module"], "stored");

  // A nil record is dropped: the request total stays at the 1 made above.
  TVorClick::updataNormalLogOne(ns::Value());
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(requests(), 1u);
}

TEST_F(LogUploadTest, CrashRecordsGoOneByOneAsSignedForms) {
  TVorClick::saveCrashLog({"E1", "first", {"f0"}});
  TVorClick::saveCrashLog({"E2", "second", {"s0"}});

  // The first attempt fails: nothing is removed and the round stops.
  failNext();
  TVorClick::updataCaptureCrash();
  settle(1);
  EXPECT_EQ(TVorClick::crashLogs().count(), 2u);
  EXPECT_EQ(requests(), 1u);

  TVorClick::updataCaptureCrash();
  ASSERT_TRUE(waitFor([] { return TVorClick::crashLogs().count() == 0; }));
  // The server accepts only correctly signed forms.
  const auto forms = box->logServer().crashForms();
  ASSERT_EQ(forms.size(), 2u);
  // The reason given to saveCrashLog ends up inside the extra field, which serves here to check
  // that the forms kept the order of saving.
  EXPECT_NE(forms[0].at("extra").find("first"), std::string::npos);
  EXPECT_NE(forms[1].at("extra").find("second"), std::string::npos);
  EXPECT_EQ(forms[0].at("type"), "log_crash");
  EXPECT_EQ(forms[0].at("channel"), "100000");
  EXPECT_FALSE(forms[0].count("session_key"));
  EXPECT_TRUE(ui::testing::hudHistory().empty());
}

TEST_F(LogUploadTest, CrashRecordRefusedForItsSignatureStays) {
  // With a different salt on the server the client's signature no longer matches, so the form is
  // refused and the record has to stay for a later round.
  box->logServer().setSalt("another-salt");
  TVorClick::saveCrashLog({"E", "r", {}});
  TVorClick::updataCaptureCrash();
  settle(1);
  EXPECT_EQ(TVorClick::crashLogs().count(), 1u);
  EXPECT_TRUE(box->logServer().crashForms().empty());
  box->logServer().setSalt(sandbox::kDefaultSigningSalt);
}

TEST_F(LogUploadTest, OtherChannelsAndPlainUploadOutcomes) {
  int ok = 0, failed = 0;
  std::string failText = "unset";
  // The callbacks write to locals by reference, so the test must not return before one of them has
  // run.
  TVorClick::httpPostLogRequset(
      "ignored", ns::Value::dict({{"ad", 7}}), "qel_logs", "sys_new_ad_click_logs",
      [&](const ns::Value& v) {
        EXPECT_TRUE(v.isNil());
        ++ok;
      },
      [&](const std::string&) { ++failed; });
  // Waiting for the sum ends the wait on failure as well; the next check tells which of the two
  // ran.
  ASSERT_TRUE(waitFor([&] { return ok + failed == 1; }));
  EXPECT_EQ(ok, 1);
  const auto recs = received("qel_logs:sys_new_ad_click_logs");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0]["ad"], 7);

  failNext();
  TVorClick::httpPostLogRequset(
      "", ns::Value::array({1}), "qel_logs", "x", [&](const ns::Value&) { ++ok; },
      [&](const std::string& text) {
        failText = text;
        ++failed;
      });
  ASSERT_TRUE(waitFor([&] { return failed == 1; }));
  // failText began as "unset", so an empty value shows that the callback ran and passed an empty
  // text.
  EXPECT_EQ(failText, "");

  // The plain upload: any status but 200 is a failure, a body that is no gzip
  // is refused by the server.
  bool errored = false;
  // This call sends the body as given, so compressing is up to the caller, and uncompressed text
  // ends in the error block.
  TNetWorkManagerFiles::sharedClient()->httpPostLogRequset(
      TVorClick::channelURL(TVorClick::kNormalChannel), {}, "plain text", [] {},
      [&] { errored = true; });
  ASSERT_TRUE(waitFor([&] { return errored; }));
}

}  // namespace
