/*
 * Tests the kit's post, get, upload and download calls against a real loopback server, along with
 * the user agent and the network-log hook. A test scripts a reply for a path, starts a call whose
 * callbacks fill an Outcome, runs the main loop until it is done, then checks the outcome and the
 * request the server recorded. Failures carry 30000 without a network, 30001 for a 201 or 204
 * reply to post or get, and 30002 for the transport, status and parsing errors tried here. Server,
 * cookies, home folder and bundle value are shared, so SetUp puts them into a known state before
 * each test.
 */
#include "kit/OVHttpClient.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "kit/OVHttpClientManager.h"
#include "kit/OVNetworkHook.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/foundation/HttpSession.h"
#include "platform/services/Reachability.h"
#include "tests/support/TempDir.h"
#include "tools/sandbox/SandboxServer.h"

namespace {

namespace fs = std::filesystem;
using dispatch::RunLoop;
using sandbox::Fault;
using sandbox::ScriptedReply;

// Set as the bundle's "ua" value in SetUp. The kit appends it to its default agent, so finding it
// in a request header shows which agent was used.
constexpr const char* kUa = "KitTest/7.1";

// What one call ended with, and where.
struct Outcome {
  // Separates a call still running from one that failed, as succeeded is false in both. The wait
  // helper watches this field.
  bool done = false;
  bool succeeded = false;
  bool onMain = false;
  ns::Value object;
  // The code passed to the failure callback, which can differ from error.code: a 204 reply gives
  // 30001 here and 204 in the error.
  int64_t code = 0;
  ns::Error error;
};

// Opens in binary mode so that bytes compare exactly. A file that cannot be opened reads as an
// empty string, not as an error.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One loopback server for the whole suite: stopping a server waits out the
// client's kept-alive connection, so tests share it and reset it instead.
class KitServer : public sandbox::SandboxServer {
 public:
  KitServer() : SandboxServer("kit-http") {}

 protected:
  // Sends small replies at once, without waiting for earlier data to be acknowledged, which keeps
  // the many short exchanges quick.
  void configure(httplib::Server& server) override { server.set_tcp_nodelay(true); }
};

class OVHttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new KitServer();
    ASSERT_TRUE(server_->start());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    dir_ = ovtest::makeTempDir("ov-kithttp");
    ASSERT_FALSE(dir_.empty());
    // Downloads stream in the home's temporary-downloads folder.
    ns::AppHome::setRoot((dir_ / "home").string());
    ns::Bundle::main().setInfoValue("ua", std::string(kUa));
    svc::Reachability::shared().reset();
    ns::HTTPCookieStorage::shared().deleteAllCookies();
    server_->reset();
  }
  void TearDown() override {
    // Runs what is still queued on the main loop while the folder and the cookie store of this
    // test are still in place.
    RunLoop::main().drain();
    ns::HTTPCookieStorage::shared().deleteAllCookies();
    ns::AppHome::setRoot("");
    ovtest::removeTempDir(dir_);
  }

  std::string url(const std::string& path) { return server_->baseUrl() + path; }

  // The callback holds a reference to o, so o must outlive the call; the tests therefore wait
  // before o leaves its scope. The whole Outcome is replaced at once, which leaves no field from
  // an earlier result.
  OVHttpClient::Success success(Outcome& o) {
    return [&o](const ns::Value& object) {
      o = Outcome{true, true, RunLoop::main().isMainThread(), object, 0, {}};
    };
  }
  OVHttpClient::Failure failure(Outcome& o) {
    return [&o](int64_t code, const ns::Error& error) {
      o = Outcome{true, false, RunLoop::main().isMainThread(), ns::Value(), code, error};
    };
  }
  // An ASSERT returns only from this helper, not from the test that called it. If the loop gives
  // up, the test goes on with done still false, so callers check the result themselves.
  void wait(Outcome& o) {
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return o.done; }));
  }

  // Expects a task to be returned, so it does not suit the case without a network, where the call
  // returns null. It has to wait before returning because the callbacks refer to its local o.
  Outcome post(const std::string& path, const ns::Value& params = ns::Value()) {
    Outcome o;
    EXPECT_TRUE(OVHttpClient::httpPost(url(path), params, success(o), failure(o)));
    wait(o);
    return o;
  }

  fs::path dir_;
  static inline KitServer* server_ = nullptr;
};

TEST_F(OVHttpClientTest, NoNetworkFailsAtOnceAndSendsNothing) {
  svc::Reachability::shared().setNetworkKind(0);
  const std::string target = (dir_ / "file.bin").string();
  using Call = std::function<std::shared_ptr<ns::HttpTask>(Outcome&)>;
  // Wraps the four entry points in one signature, so that each has to pass the same checks.
  const std::pair<const char*, Call> calls[] = {
      {"post",
       [&](Outcome& o) { return OVHttpClient::httpPost(url("a"), {}, success(o), failure(o)); }},
      {"get",
       [&](Outcome& o) { return OVHttpClient::httpGet(url("a"), {}, success(o), failure(o)); }},
      {"upload",
       [&](Outcome& o) {
         return OVHttpClient::httpUpload(url("a"), {}, {}, success(o), failure(o),
                                         [](int64_t, int64_t, int64_t) {});
       }},
      {"download",
       [&](Outcome& o) {
         return OVHttpClient::downloadFile(url("a"), target, success(o), failure(o),
                                           [](int64_t, int64_t, int64_t) {});
       }},
  };
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    Outcome o;
    // Null tells the caller that there is no request to follow or cancel. The failure callback has
    // already run by then, with no turn of the main loop, so callers must be ready for it inside
    // the call.
    EXPECT_EQ(call(o), nullptr);
    ASSERT_TRUE(o.done);  // before the call returned
    EXPECT_FALSE(o.succeeded);
    EXPECT_EQ(o.code, 30000);
    // The domain field carries the message for the user, not an identifier of the error's source.
    EXPECT_EQ(o.error.domain, "网络未连接，请检查后重试.");
    EXPECT_EQ(o.error.code, 30000);
    EXPECT_TRUE(o.error.userInfo.isNil());
  }
  // Gives anything queued by the calls a chance to run before the server's log is checked for
  // being empty.
  RunLoop::main().drain();
  EXPECT_EQ(server_->log().size(), 0u);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(OVHttpClientTest, PostSendsFormFieldsAndKitUserAgent) {
  server_->script("form", ScriptedReply::json(R"({"ok":1,"v":null})"));
  Outcome o =
      post("form",
           ns::Value::dict({{"name", "a b&c"}, {"n", 5}, {"list", ns::Value::array({"x", "y"})}}));
  ASSERT_TRUE(o.succeeded);
  EXPECT_TRUE(o.onMain);
  EXPECT_EQ(o.object["ok"].integerValue(), 1);
  EXPECT_TRUE(o.object["v"].isNull());  // JSON nulls are kept
  auto rec = server_->log().last("form");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->method, "POST");
  EXPECT_EQ(rec->param("name"), "a b&c");
  EXPECT_EQ(rec->param("n"), "5");
  EXPECT_EQ(rec->form.count("list[]"), 2u);
  auto ua = rec->header("User-Agent");
  ASSERT_TRUE(ua);
  EXPECT_EQ(*ua, OVHttpClientManager::defaultUserAgent() + " " + kUa);
}

TEST_F(OVHttpClientTest, GetPutsParametersInTheQueryAndNilSendsNone) {
  server_->script("q", ScriptedReply::json("{}"), true);
  Outcome o;
  OVHttpClient::httpGet(url("q"), ns::Value::dict({{"k", "v 1"}}), success(o), failure(o));
  wait(o);
  ASSERT_TRUE(o.succeeded);
  auto rec = server_->log().last("q");
  EXPECT_EQ(rec->method, "GET");
  // Compares the query as sent: the blank in "v 1" has to go out as %20, not as a plus sign.
  EXPECT_EQ(rec->query, "k=v%201");
  Outcome none;
  OVHttpClient::httpGet(url("q"), ns::Value(), success(none), failure(none));
  wait(none);
  EXPECT_EQ(server_->log().last("q")->query, "");
}

TEST_F(OVHttpClientTest, RepliesMapToSuccessOr30001Or30002) {
  // One scripted reply and what the caller must see. For failures, code goes to the callback,
  // while errorCode and domain belong to the error object.
  struct Case {
    const char* what;
    ScriptedReply reply;
    bool succeeded;
    int64_t code;       // failure code
    int64_t errorCode;  // the error object's code
    const char* domain;
  };
  // This reply and jsonAsHtml share the text/html label. One fails and the other succeeds, so it
  // is the body that decides, not the content type.
  ScriptedReply html{200, "<html>oops</html>", "text/html", {}};
  ScriptedReply jsonAsText{200, R"({"a":"b"})", "text/plain", {}};
  ScriptedReply jsonAsHtml{200, R"([1,2])", "text/html", {}};
  ScriptedReply empty{200, "", "application/json", {}};
  ScriptedReply noContent{204, "", "application/json", {}};
  // Among these replies only status 200 can succeed. With 201 and 204 the error object carries the
  // status itself, but with 500 it carries -1011, so the status cannot be read from error.code in
  // general.
  const Case cases[] = {
      {"200 json", ScriptedReply::json(R"({"a":"b"})"), true, 0, 0, ""},
      {"json labelled text/plain", jsonAsText, true, 0, 0, ""},
      {"json labelled text/html", jsonAsHtml, true, 0, 0, ""},
      {"200 empty body", empty, true, 0, 0, ""},
      {"204", noContent, false, 30001, 204, "数据异常,请稍后重试."},
      {"201 json", ScriptedReply::json("{}", 201), false, 30001, 201, "数据异常,请稍后重试."},
      {"500", ScriptedReply::json(R"({"a":1})", 500), false, 30002, -1011,
       "网络异常，请检查后重试."},
      {"200 html", html, false, 30002, 3840, "网络异常，请检查后重试."},
  };
  for (bool usePost : {true, false}) {
    // Eight replies for each of the two methods make 16 calls, and the reply is scripted anew
    // before each one.
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (usePost ? " POST" : " GET"));
      server_->script("r", c.reply);
      Outcome o;
      if (usePost)
        OVHttpClient::httpPost(url("r"), {}, success(o), failure(o));
      else
        OVHttpClient::httpGet(url("r"), {}, success(o), failure(o));
      wait(o);
      EXPECT_TRUE(o.onMain);
      EXPECT_EQ(o.succeeded, c.succeeded);
      if (c.succeeded) {
        // A 200 with an empty body is a success without an object, so success handlers must accept
        // nil.
        if (c.reply.body.empty())
          EXPECT_TRUE(o.object.isNil());
        else
          EXPECT_FALSE(o.object.isNil());
        continue;
      }
      EXPECT_EQ(o.code, c.code);
      EXPECT_EQ(o.error.code, c.errorCode);
      EXPECT_EQ(o.error.domain, c.domain);
      EXPECT_TRUE(o.error.userInfo.isNil());
    }
  }
}

TEST_F(OVHttpClientTest, DroppedConnectionIs30002WithTheTransportCode) {
  Fault drop;
  drop.dropConnection = true;
  server_->setFault("gone", drop);
  Outcome o = post("gone");
  EXPECT_FALSE(o.succeeded);
  EXPECT_EQ(o.code, 30002);
  // Only the sign is checked: it sets a transport error apart from the positive codes, such as
  // 3840 for a body that cannot be parsed.
  EXPECT_LT(o.error.code, 0);  // an NSURLErrorDomain code
}

TEST_F(OVHttpClientTest, CookiesSetByAReplyGoWithTheNextRequest) {
  ScriptedReply login = ScriptedReply::json("{}");
  // Path=/ makes the cookie valid for "next" as well as "login". SetUp emptied the cookie store,
  // so the value found there can only come from this reply.
  login.headers = {{"Set-Cookie", "sid=abc123; Path=/"}};
  server_->script("login", login);
  server_->script("next", ScriptedReply::json("{}"));
  ASSERT_TRUE(post("login").succeeded);
  ASSERT_TRUE(post("next").succeeded);
  EXPECT_EQ(server_->log().last("next")->cookie("sid"), "abc123");
}

TEST_F(OVHttpClientTest, UploadSendsFieldsAndFileParts) {
  server_->script("up", ScriptedReply::json(R"({"id":9})"));
  // The length 6 is given because the data contains a zero byte; built from the bare literal, the
  // string would end after four bytes.
  std::vector<OVFileConfig> files = {{std::string("\x89PNG\0\1", 6), "img", "a.png", "image/png"},
                                     {"hello", "doc", "b.txt", "text/plain"}};
  Outcome o;
  bool progressOnMain = true;
  int64_t lastDone = 0;
  OVHttpClient::httpUpload(url("up"), ns::Value::dict({{"uid", "42"}}), files, success(o),
                           failure(o), [&](int64_t, int64_t done, int64_t) {
                             // Once false it stays false, so a single progress call off the main
                             // thread is enough to fail. It also starts out true, which is why
                             // lastDone must be above zero to prove that progress was reported at
                             // all.
                             progressOnMain = progressOnMain && RunLoop::main().isMainThread();
                             lastDone = done;
                           });
  wait(o);
  ASSERT_TRUE(o.succeeded);
  EXPECT_EQ(o.object["id"].integerValue(), 9);
  EXPECT_TRUE(progressOnMain);
  EXPECT_GT(lastDone, 0);
  auto rec = server_->log().last("up");
  // One part for the "uid" field and one for each of the two files.
  ASSERT_EQ(rec->parts.size(), 3u);
  // An unknown name gives a blank part, so a missing upload shows up as failed comparisons and not
  // as a crash.
  auto part = [&](const std::string& name) {
    for (const auto& p : rec->parts)
      if (p.name == name)
        return p;
    return sandbox::RecordedPart{};
  };
  EXPECT_EQ(part("uid").content, "42");
  EXPECT_TRUE(part("uid").filename.empty());
  for (const auto& file : files) {
    auto got = part(file.name);
    EXPECT_EQ(got.filename, file.fileName);
    EXPECT_EQ(got.contentType, file.mimeType);
    EXPECT_EQ(got.content, file.fileData);
  }
  EXPECT_EQ(*rec->header("User-Agent"), OVHttpClientManager::kitUserAgent());
}

TEST_F(OVHttpClientTest, UploadTakesAnyAcceptedReplyAndFailsOtherwise) {
  // Parameters only, a body that is not JSON, a 201: success with nil.
  server_->script("up", ScriptedReply{201, "stored", "text/plain", {}});
  Outcome o;
  OVHttpClient::httpUpload(url("up"), ns::Value::dict({{"k", "v"}}), {}, success(o), failure(o),
                           [](int64_t, int64_t, int64_t) {});
  wait(o);
  ASSERT_TRUE(o.succeeded);
  EXPECT_TRUE(o.object.isNil());
  // The parameter travels as a form part even though there is no file to send.
  EXPECT_EQ(server_->log().last("up")->parts.size(), 1u);

  server_->script("up", ScriptedReply::json("{}", 503));
  Outcome bad;
  OVHttpClient::httpUpload(url("up"), {}, {}, success(bad), failure(bad),
                           [](int64_t, int64_t, int64_t) {});
  wait(bad);
  EXPECT_EQ(bad.code, 30002);
  // A 503 is reported just like the 500 for post and get: 30002 outside and -1011 inside, without
  // the status.
  EXPECT_EQ(bad.error.code, -1011);
}

TEST_F(OVHttpClientTest, DownloadCreatesOrReplacesTheFile) {
  const std::string body(200000, 'z');
  server_->script("f", ScriptedReply{200, body, "application/octet-stream", {}}, true);
  const fs::path target = dir_ / "sub.bin";
  // The first turn finds no target, the second finds an old file with other content. Both must end
  // with exactly the 200000 bytes of the body, so appending to the old file would fail.
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "replace" : "create");
    if (existing)
      std::ofstream(target) << "old content that is longer than nothing";
    Outcome o;
    int64_t done = 0;
    auto task = OVHttpClient::downloadFile(url("f"), target.string(), success(o), failure(o),
                                           [&](int64_t, int64_t d, int64_t) { done = d; });
    EXPECT_TRUE(task);
    wait(o);
    ASSERT_TRUE(o.succeeded);
    EXPECT_TRUE(o.onMain);
    EXPECT_TRUE(o.object.isNil());
    EXPECT_EQ(readFile(target), body);
    // The last progress call must report the full size, so a caller can rely on the count reaching
    // the end.
    EXPECT_EQ(done, static_cast<int64_t>(body.size()));
  }
  // Downloads carry the platform's own agent, not the kit's.
  auto ua = server_->log().last("f")->header("User-Agent");
  EXPECT_TRUE(!ua || ua->find(kUa) == std::string::npos);
}

TEST_F(OVHttpClientTest, FailedDownloadLeavesNoPartialFileAndKeepsAnOldOne) {
  const std::string body(100000, 'q');
  server_->script("cut", ScriptedReply{200, body, "application/octet-stream", {}}, true);
  Fault cut;
  // The reply starts as a good 200 and breaks off after 50000 of 100000 bytes, so data has already
  // arrived when the failure comes. The 404 covers the other case: a complete reply whose body
  // must not be saved as the file.
  cut.truncateAfter = body.size() / 2;
  server_->setFault("cut", cut);
  server_->script("missing", ScriptedReply{404, "no", "text/plain", {}}, true);

  for (const char* path : {"cut", "missing"}) {
    SCOPED_TRACE(path);
    // No file exists here beforehand, so anything found afterwards would be left over from the
    // failed download.
    const fs::path fresh = dir_ / (std::string(path) + "-fresh.bin");
    Outcome o;
    OVHttpClient::downloadFile(url(path), fresh.string(), success(o), failure(o),
                               [](int64_t, int64_t, int64_t) {});
    wait(o);
    EXPECT_FALSE(o.succeeded);
    EXPECT_EQ(o.code, 30002);
    EXPECT_EQ(o.error.domain, "网络异常，请检查后重试.");
    EXPECT_FALSE(fs::exists(fresh));

    // An earlier file must outlive the failure, which rules out writing into the target before the
    // download is complete.
    const fs::path kept = dir_ / (std::string(path) + "-kept.bin");
    std::ofstream(kept) << "good earlier file";
    Outcome again;
    OVHttpClient::downloadFile(url(path), kept.string(), success(again), failure(again),
                               [](int64_t, int64_t, int64_t) {});
    wait(again);
    EXPECT_EQ(again.code, 30002);
    EXPECT_EQ(readFile(kept), "good earlier file");
  }
  // Nothing but the kept files is left in the folder or the home (no
  // temporary files).
  size_t files = 0;
  // The home folder lies inside dir_, so the walk covers the temporary downloads too. Each regular
  // file adds one, and the two expected are the kept files of "cut" and "missing".
  for (const auto& e : fs::recursive_directory_iterator(dir_))
    files += e.is_regular_file();
  EXPECT_EQ(files, 2u);
}

TEST(OVHttpClientUserAgent, EndsWithABlankAndTheInfoValue) {
  // Without a bundle value the blank still ends the agent, so code that compares or splits the
  // string must allow for it.
  ns::Bundle::main().setInfoValue("ua", std::nullopt);
  EXPECT_EQ(OVHttpClientManager::kitUserAgent(), OVHttpClientManager::defaultUserAgent() + " ");
  ns::Bundle::main().setInfoValue("ua", std::string(kUa));
  EXPECT_EQ(OVHttpClientManager::kitUserAgent(),
            OVHttpClientManager::defaultUserAgent() + " " + kUa);
  // "<name>/<version> (<model>; iOS <version>; Scale/<scale>)"
  EXPECT_NE(OVHttpClientManager::defaultUserAgent().find("; iOS "), std::string::npos);
  // The scale is written with two decimals, 2.00 and not 2.
  EXPECT_NE(OVHttpClientManager::defaultUserAgent().find("; Scale/2.00)"), std::string::npos);
}

}  // namespace

namespace {

// Collects what the network-log hook reports.
class CollectingObserver : public OVNetworkTransactionObserver {
 public:
  // Takes the lock because a report may come from a thread other than the test's, and stores a
  // copy that can be read after the call has returned.
  void networkTransactionDidFinish(const OVNetworkTransaction& t) override {
    std::lock_guard lk(mu);
    seen.push_back(t);
  }
  // Guards seen; take it for reading as well as for writing.
  std::mutex mu;
  std::vector<OVNetworkTransaction> seen;
};

TEST_F(OVHttpClientTest, NetworkLogHookSeesRealTransfersMasked) {
  auto observer = std::make_shared<CollectingObserver>();
  ov::setNetworkTransactionObserver(observer);
  server_->script("logged", ScriptedReply::json(R"({"session_key":"S2","ok":1})"));
  // The two fields check both sides of the masking: the value of session_key must disappear from
  // the log, while "mobile=138" must stay readable.
  Outcome o = post("logged", ns::Value::dict({{"session_key", "S1"}, {"mobile", "138"}}));
  // The observer is global, so it is removed before the first ASSERT; a failure there returns from
  // the test and would otherwise leave it installed for later ones.
  ov::setNetworkTransactionObserver(nullptr);
  ASSERT_TRUE(o.succeeded);

  // Held until the test ends, also during the second post. That works because no observer is set
  // by then, so no report needs the lock.
  std::lock_guard lk(observer->mu);
  ASSERT_EQ(observer->seen.size(), 1u);
  const OVNetworkTransaction& t = observer->seen[0];
  EXPECT_EQ(t.method, "POST");
  EXPECT_EQ(t.statusCode, 200);
  EXPECT_NE(t.url.find("logged"), std::string::npos);
  EXPECT_EQ(t.requestBody.find("S1"), std::string::npos);
  EXPECT_NE(t.requestBody.find("mobile=138"), std::string::npos);
  EXPECT_EQ(t.responseBody.find("S2"), std::string::npos);
  EXPECT_GT(t.startTime, 0);

  // Without an observer nothing is reported.
  post("logged", ns::Value::dict({{"a", "1"}}));
  EXPECT_EQ(observer->seen.size(), 1u);
}

}  // namespace
