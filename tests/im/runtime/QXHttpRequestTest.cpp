#include "im/runtime/QXHttpRequest.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/im/runtime/TempDir.h"
#include "tests/support/Eventually.h"
#include "tools/sandbox/ServingThread.h"

namespace quillon {
namespace testing {

// A typed value of an upper layer, turned into JSON text through ADL.
struct Count {
  int n;
};
std::string jsonText(const Count& c) { return std::to_string(c.n); }

}  // namespace testing

namespace {

using testing::TempDir;

// The time limit of a transfer whose test is not about its limit: far above
// what a loopback transfer takes on a loaded machine under a sanitizer (a
// reply past the cap took over 40 s so), so only a transfer that never ends
// meets it.
constexpr int64_t kAmple = 120;

// Loopback server on an ephemeral port, recording the last request.
class LoopbackServer {
 public:
  LoopbackServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    serving_ = serving_thread_.start(server_, ovtest::kFarLimit);
  }
  ~LoopbackServer() {
    release();
    serving_thread_.stop();
  }
  // Whether the server began to serve (within ovtest::kFarLimit).
  bool serving() const { return serving_; }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port_) + path;
  }
  httplib::Server& server() { return server_; }
  int port() const { return port_; }
  // Handlers that stall wait here until the test ends.
  void stall() {
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [this] { return released_; });
  }
  void release() {
    std::lock_guard<std::mutex> lk(mu_);
    released_ = true;
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;

 private:
  httplib::Server server_;
  int port_ = 0;
  bool serving_ = false;
  sandbox::ServingThread serving_thread_;  // last: stops before the server goes
};

// A loopback port that refuses every connection: a socket bound to it that
// never listens. It stays bound (without SO_REUSEADDR) while the object
// lives, so no other socket of any process can take the port meanwhile.
class RefusedPort {
 public:
  RefusedPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port_ = ntohs(addr.sin_port);
  }
  ~RefusedPort() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;
  bool bound() const { return port_ != 0; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }

 private:
  int fd_;
  int port_ = 0;
};

struct Seen {
  std::mutex mu;
  std::string method, body, contentType;
  size_t restrictAccess = 0;
  std::string accept;
  std::string auth;
  std::string host;
  std::string filePart;
  std::string fileName;
  int hits = 0;
};

class QXHttpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.serving()) << "the test server did not begin to serve within "
                                  << ovtest::kFarLimit.count() << " s";
    ASSERT_TRUE(refused.bound()) << "no loopback port could be bound";
    auto record = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lk(seen.mu);
      ++seen.hits;
      seen.method = req.method;
      seen.body = req.body;
      seen.contentType = req.get_header_value("Content-Type");
      seen.auth = req.get_header_value("Authorization");
      seen.host = req.get_header_value("Host");
      seen.accept = req.get_header_value("Accept");
      seen.restrictAccess = req.get_header_value_count("restrict-access");
      if (req.has_file("file")) {
        auto f = req.get_file_value("file");
        seen.filePart = f.content;
        seen.fileName = f.filename;
      }
      res.set_content("{\"ok\":true}", "application/json");
    };
    auto& s = server.server();
    s.Get("/rest", record);
    s.Post("/rest", record);
    s.Put("/rest", record);
    s.Post("/upload", record);
    s.Get("/file", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(200000, 'z'), "application/octet-stream");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such file", "text/plain");
    });
    s.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(server.url("/file"));
    });
    s.Get("/to-local-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/hostname");
    });
    s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      server.stall();
      res.set_content("late", "text/plain");
    });
  }

  LoopbackServer server;
  RefusedPort refused;
  Seen seen;
  TempDir tmp;
};

TEST_F(QXHttpRequestTest, EmptyUrlFailsWithoutNetwork) {
  testing::writeFile(tmp.file("up"), "x");
  std::string response = "untouched";
  QXHttpRequest rest("", {}, QXHttpRequest::Parameters(), 5);
  EXPECT_EQ(rest.perform(response), -1);
  QXHttpRequest up("", {}, tmp.file("up"), 5);
  EXPECT_EQ(up.upload(response), -1);
  QXHttpRequest down("", {}, tmp.file("down"), 5);
  EXPECT_EQ(down.download(), -1);
  EXPECT_EQ(response, "untouched");
  // Missing or empty local files are refused too.
  QXHttpRequest noFile(server.url("/upload"), {}, tmp.file("absent"), 5);
  EXPECT_EQ(noFile.upload(response), -1);
  QXHttpRequest emptyPath(server.url("/upload"), {}, std::string(), 5);
  EXPECT_EQ(emptyPath.upload(response), -1);
  EXPECT_EQ(emptyPath.download(), -1);
  EXPECT_EQ(seen.hits, 0);
}

TEST_F(QXHttpRequestTest, RestGetPostAndCustomMethod) {
  std::string response;
  QXHttpRequest get(server.url("/rest"), {"Authorization:Bearer t0k"}, QXHttpRequest::Parameters(),
                    40);
  EXPECT_EQ(get.connectTimeout(), 20);
  EXPECT_EQ(get.perform(response), 200);
  EXPECT_EQ(response, "{\"ok\":true}");
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.body, "");
  EXPECT_EQ(seen.auth, "Bearer t0k");

  QXHttpRequest::Parameters params;
  params.set("b", QXHttpRequest::jsonQuote("x\"y"));
  params.set("a", "1");
  params.set("c", "true");
  QXHttpRequest post(server.url("/rest"), {}, params, kAmple);
  EXPECT_EQ(post.perform(response), 200);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, "{\"a\":1,\"b\":\"x\\\"y\",\"c\":true}");  // key order

  QXHttpRequest put(server.url("/rest"), {}, params, kAmple);
  EXPECT_EQ(put.performWithMethod(response, "PUT"), 200);
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.body, "{\"a\":1,\"b\":\"x\\\"y\",\"c\":true}");

  QXMap<std::string, testing::Count> typed;
  typed.set("n", testing::Count{7});
  QXHttpRequest fromTyped(server.url("/rest"), {}, typed, kAmple);
  EXPECT_EQ(fromTyped.perform(response), 200);
  EXPECT_EQ(seen.body, "{\"n\":7}");
}

TEST_F(QXHttpRequestTest, ParameterThatIsNotOneJsonValueIsRefused) {
  for (const char* bad : {"1,\"admin\":true", "", "{", "tru"}) {
    QXHttpRequest::Parameters params;
    params.set("a", bad);
    QXHttpRequest r(server.url("/rest"), {}, params, 5);
    std::string response;
    EXPECT_EQ(r.perform(response), -1) << bad;
    EXPECT_FALSE(r.errorDescription().empty());
  }
  EXPECT_EQ(seen.hits, 0);
}

// A reply past the cap ends the transfer whether it declares its length or
// streams in chunks; nothing of it is handed on.
TEST_F(QXHttpRequestTest, ReplyLargerThanTheCapIsRefused) {
  const size_t over = QXHttpRequest::kMaxReplyBytes + 1;
  auto& s = server.server();
  s.Get("/declared", [over](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(over, '['), "application/json");
  });
  s.Get("/chunked", [over](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json",
                                     [over, sent = size_t(0)](size_t, httplib::DataSink& sink) mutable {
                                       const std::string chunk(64 * 1024, '[');
                                       if (sent >= over) {
                                         sink.done();
                                         return true;
                                       }
                                       sent += chunk.size();
                                       return sink.write(chunk.data(), chunk.size());
                                     });
  });
  s.Post("/upload-answer", [over](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(over, '['), "application/json");
  });
  for (const char* path : {"/declared", "/chunked"}) {
    QXHttpRequest get(server.url(path), {}, QXHttpRequest::Parameters(), kAmple);
    std::string response = "before";
    EXPECT_EQ(get.perform(response), 0) << path;
    EXPECT_TRUE(response.empty()) << path;
    EXPECT_NE(get.errorDescription().find("larger than"), std::string::npos) << path;
  }
  testing::writeFile(tmp.file("f"), "x");
  QXHttpRequest up(server.url("/upload-answer"), {}, tmp.file("f"), kAmple);
  std::string response;
  EXPECT_EQ(up.upload(response), -2);
  EXPECT_TRUE(response.empty());
  EXPECT_NE(up.errorDescription().find("larger than"), std::string::npos);
}

TEST_F(QXHttpRequestTest, UploadSendsPartFileWithProgress) {
  const std::string content(50000, 'u');
  testing::writeFile(tmp.file("photo.jpg"), content);
  QXHttpRequest up(server.url("/upload"), {"share-secret:s3"}, tmp.file("photo.jpg"), kAmple);
  std::vector<std::pair<double, double>> progress;
  std::string response;
  EXPECT_EQ(up.upload(response, [&](double total, double done) {
    progress.emplace_back(total, done);
  }),
            200);
  EXPECT_EQ(response, "{\"ok\":true}");
  EXPECT_EQ(seen.filePart, content);
  EXPECT_EQ(seen.fileName, "");
  EXPECT_NE(seen.contentType.find("multipart/form-data"), std::string::npos);
  EXPECT_EQ(seen.restrictAccess, 1u);
  ASSERT_FALSE(progress.empty());
  bool sawUploadDone = false;
  for (auto& [total, done] : progress) {
    EXPECT_GT(total, 0);
    EXPECT_LE(done, total);
    if (total > content.size() && done == total) sawUploadDone = true;  // form incl. boundaries
  }
  EXPECT_TRUE(sawUploadDone);

  // The header line stays on the request: a second upload sends it twice.
  EXPECT_EQ(up.upload(response), 200);
  EXPECT_EQ(seen.restrictAccess, 2u);
}

TEST_F(QXHttpRequestTest, DownloadWritesTheBodyWithProgress) {
  QXHttpRequest down(server.url("/file"), {}, tmp.file("got"), kAmple);
  double lastTotal = 0, lastDone = 0;
  EXPECT_EQ(down.download([&](double total, double done) {
    lastTotal = total;
    lastDone = done;
  }),
            200);
  EXPECT_EQ(testing::readFile(tmp.file("got")), std::string(200000, 'z'));
  EXPECT_EQ(lastTotal, 200000);
  EXPECT_EQ(lastDone, 200000);
  struct stat st;
  ASSERT_EQ(::stat(tmp.file("got").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  QXHttpRequest moved(server.url("/moved"), {}, tmp.file("moved"), kAmple);
  EXPECT_EQ(moved.download(), 200);
  EXPECT_EQ(fileSize(tmp.file("moved")), 200000u);

}

TEST_F(QXHttpRequestTest, DownloadSendsAcceptOctetStream) {
  server.server().Get("/echo-accept", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Accept"), "text/plain");
  });
  QXHttpRequest down(server.url("/echo-accept"), {}, tmp.file("a"), kAmple);
  EXPECT_EQ(down.download(), 200);
  EXPECT_EQ(testing::readFile(tmp.file("a")), "application/octet-stream");
}

TEST_F(QXHttpRequestTest, RedirectToANonHttpSchemeIsRefused) {
  QXHttpRequest down(server.url("/to-local-file"), {}, tmp.file("r"), kAmple);
  EXPECT_EQ(down.download(), -5);
  EXPECT_FALSE(fileExists(tmp.file("r")));
}

TEST_F(QXHttpRequestTest, TransferFailuresAreMapped) {
  std::string response;
  QXHttpRequest rest(refused.url(), {}, QXHttpRequest::Parameters(), kAmple);
  EXPECT_EQ(rest.perform(response), 0);
  EXPECT_FALSE(rest.errorDescription().empty());

  testing::writeFile(tmp.file("f"), "data");
  struct Case {
    std::string url;
    int expected;
  } cases[] = {
      {refused.url(), -3},        // connection refused
      {"ftp://127.0.0.1/x", -5},  // protocol not allowed
      {"http://[::1/x", -2},      // malformed URL
  };
  for (const auto& c : cases) {
    QXHttpRequest up(c.url, {}, tmp.file("f"), kAmple);
    EXPECT_EQ(up.upload(response), c.expected) << c.url;
    EXPECT_FALSE(up.errorDescription().empty());
    QXHttpRequest down(c.url, {}, tmp.file("d"), kAmple);
    EXPECT_EQ(down.download(), c.expected) << c.url;
  }
}

// A reply whose status line came but whose body did not end (the time
// limit, or the server closing in the middle) is no answer: status 0, no
// body, and the failure's text.
TEST_F(QXHttpRequestTest, AReplyCutInTheMiddleOfItsBodyIsNoAnswer) {
  auto& s = server.server();
  s.Get("/stalls", [this](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json",
                                     [this, sent = false](size_t, httplib::DataSink& sink) mutable {
                                       if (!sent) {
                                         sent = true;
                                         return sink.write("{\"half\":", 8);
                                       }
                                       server.stall();
                                       return false;
                                     });
  });
  s.Get("/closes", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json",
                                     [](size_t, httplib::DataSink& sink) {
                                       sink.write("{\"half\":", 8);
                                       return false;  // the connection closes
                                     });
  });
  for (const char* path : {"/stalls", "/closes"}) {
    QXHttpRequest get(server.url(path), {}, QXHttpRequest::Parameters(), 1);
    std::string response = "before";
    EXPECT_EQ(get.perform(response), 0) << path;
    EXPECT_EQ(response, "") << path;
    EXPECT_FALSE(get.errorDescription().empty()) << path;
  }
  server.release();
}

TEST_F(QXHttpRequestTest, TimeoutIsMapped) {
  QXHttpRequest down(server.url("/slow"), {}, tmp.file("slow"), 1);
  EXPECT_EQ(down.download(), -4);
  EXPECT_FALSE(down.errorDescription().empty());
  server.release();
}

// A download that does not end with a whole 2xx answer leaves no file, not
// even the part that came: another status, a body cut short, the time limit,
// no server. Only the stalled answer meets its limit; the others end long
// before theirs, however loaded the machine.
TEST_F(QXHttpRequestTest, ADownloadThatDoesNotEndWholeLeavesNoFile) {
  server.server().Get("/half", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100, "application/octet-stream",
                             [](size_t, size_t, httplib::DataSink& sink) {
                               sink.write(std::string(50, 'h').data(), 50);
                               return false;  // closes with half the body outstanding
                             });
  });
  struct Case {
    std::string url;
    int64_t limitSeconds;
    int expected;
  } cases[] = {
      {server.url("/missing"), 40, 404},
      {server.url("/half"), 40, -2},
      {server.url("/slow"), 1, -4},
      {refused.url(), 40, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string path = tmp.file("partial");
    testing::writeFile(path, "an older file of that name");
    QXHttpRequest down(c.url, {}, path, c.limitSeconds);
    EXPECT_EQ(down.download(), c.expected);
    EXPECT_FALSE(fileExists(path));
    EXPECT_FALSE(down.cancelled());
  }
  server.release();
}

// One cancel of a scope ends each of its transfers under way at once (a REST
// call, an upload and a download whose answer stalls half way), long before
// their time limit, and every one begun later as it begins, with nothing
// sent. The download leaves no file.
TEST_F(QXHttpRequestTest, ACancelledScopeEndsItsTransfersUnderWayAndRefusesLaterOnes) {
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  const auto arrive = [&] {
    std::lock_guard<std::mutex> lk(mu);
    ++arrived;
    cv.notify_all();
  };
  auto& s = server.server();
  s.Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    arrive();
    server.stall();
    res.set_content("late", "text/plain");
  });
  s.Post("/stall", [&](const httplib::Request&, httplib::Response& res) {
    arrive();
    server.stall();
    res.set_content("{}", "application/json");
  });
  s.Get("/stall-half", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100, "application/octet-stream",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) {
                                 sink.write(std::string(50, 'h').data(), 50);
                                 arrive();
                                 return true;
                               }
                               server.stall();
                               return false;
                             });
  });
  testing::writeFile(tmp.file("up"), "upload");
  const std::string got = tmp.file("got");
  auto scope = std::make_shared<QXTransferScope>();
  QXHttpRequest rest(server.url("/stall"), {}, QXHttpRequest::Parameters(), kAmple);
  QXHttpRequest up(server.url("/stall"), {}, tmp.file("up"), kAmple);
  QXHttpRequest down(server.url("/stall-half"), {}, got, kAmple);
  for (QXHttpRequest* r : {&rest, &up, &down}) r->setScope(scope);
  int restResult = 1, upResult = 1, downResult = 1;
  std::string response = "before";
  std::vector<std::thread> threads;
  threads.emplace_back([&] { restResult = rest.perform(response); });
  threads.emplace_back([&] {
    std::string answer;
    upResult = up.upload(answer);
  });
  threads.emplace_back([&] { downResult = down.download(); });
  {
    std::unique_lock<std::mutex> lk(mu);
    EXPECT_TRUE(cv.wait_for(lk, ovtest::kFarLimit, [&] { return arrived == 3; }));
  }
  EXPECT_TRUE(fileExists(got));
  scope->cancel();
  for (auto& t : threads) t.join();  // the server's stall is still held
  EXPECT_EQ(restResult, 0);
  EXPECT_EQ(response, "");
  EXPECT_EQ(upResult, -2);
  EXPECT_EQ(downResult, -2);
  for (QXHttpRequest* r : {&rest, &up, &down}) {
    EXPECT_TRUE(r->cancelled());
    EXPECT_EQ(r->errorDescription(), "cancelled");
  }
  EXPECT_FALSE(fileExists(got));

  const int hits = [&] {
    std::lock_guard<std::mutex> lk(seen.mu);
    return seen.hits;
  }();
  QXHttpRequest later(server.url("/file"), {}, got, kAmple);
  later.setScope(scope);
  EXPECT_EQ(later.download(), -2);
  EXPECT_TRUE(later.cancelled());
  EXPECT_FALSE(fileExists(got));
  QXHttpRequest laterRest(server.url("/rest"), {}, QXHttpRequest::Parameters(), kAmple);
  laterRest.setScope(scope);
  EXPECT_EQ(laterRest.perform(response), 0);
  std::lock_guard<std::mutex> lk(seen.mu);
  EXPECT_EQ(seen.hits, hits);
  server.release();
}

// A cancel wakes each stalled transfer's wait on its sockets rather than let
// it run to libcurl's next deadline or the poll's wait. Over many rounds of
// one to six transfers of mixed kinds (a REST call, an upload, a download
// stalled half way), cancelled at varied moments after the server holds them
// all, the rounds end as soon as a bare libcurl transfer woken by
// curl_multi_wakeup() at the same moment (the median of the rounds against
// the floor's, so a loaded machine slows both alike), and none stays in its
// wait.
TEST_F(QXHttpRequestTest, EachCancelEndsItsStalledTransfersWellBeforeTheirWaitRunsOut) {
  using Clock = std::chrono::steady_clock;
  // With the poll's wait lengthened, a transfer that a cancel did not wake
  // stays until libcurl's next deadline: 200 ms after its start (libcurl's
  // early connect deadline), later the connect's limit, 20 s after it. Six
  // rounds (each count and each delay once) are cancelled past the early
  // deadline, where a missed wake-up costs about 20 s; the thread build on a
  // loaded machine took 583 ms to end a round. 5 s stays four times below
  // the one and eight times above the other. Before the early deadline a
  // missed wake-up costs up to 200 ms, which the median below shows.
  constexpr double kRoundBoundMs = 5000;
  constexpr auto kPastEarlyDeadline = std::chrono::milliseconds(300);
  struct LongPoll {
    LongPoll() { QXHttpRequest::setPollMillisForTesting(120000); }
    ~LongPoll() { QXHttpRequest::setPollMillisForTesting(0); }
  } longPoll;
  // Shared with the server's handlers, which may still be ending after the
  // test's body.
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    int arrived = 0;
    int released = 0;  // the rounds whose held answers may go
    void arrive() {
      std::lock_guard<std::mutex> lk(mu);
      ++arrived;
      cv.notify_all();
    }
    void holdUntilReleased(int round) {
      std::unique_lock<std::mutex> lk(mu);
      cv.wait(lk, [&] { return released >= round; });
    }
    void release(int round) {
      std::lock_guard<std::mutex> lk(mu);
      released = round;
      cv.notify_all();
    }
  };
  auto gate = std::make_shared<Gate>();
  // Released at the end whatever happens, so no handler waits on past the test.
  struct ReleaseAll {
    std::shared_ptr<Gate> gate;
    ~ReleaseAll() { gate->release(1 << 30); }
  } releaseAll{gate};
  const auto roundOf = [](const httplib::Request& req) {
    return std::stoi(req.get_param_value("round"));
  };
  auto& s = server.server();
  const auto held = [gate, roundOf](const httplib::Request& req, httplib::Response& res) {
    gate->arrive();
    gate->holdUntilReleased(roundOf(req));
    res.set_content("{}", "application/json");
  };
  s.Get("/held", held);
  s.Post("/held", held);
  s.Get("/held-half", [gate, roundOf](const httplib::Request& req, httplib::Response& res) {
    const int round = roundOf(req);
    res.set_content_provider(100, "application/octet-stream",
                             [gate, round](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) {
                                 sink.write(std::string(50, 'h').data(), 50);
                                 gate->arrive();
                                 return true;
                               }
                               gate->holdUntilReleased(round);
                               return false;
                             });
  });
  testing::writeFile(tmp.file("up"), "upload");

  // Each round's floor: a bare libcurl transfer to the same server, polled
  // the same way on its own thread and ended by libcurl's own wakeup at the
  // moment of the cancel.
  struct Bare {
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    std::atomic<bool> stop{false};
    Clock::time_point ended;
    std::thread thread;
    explicit Bare(const std::string& url) {
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
      curl_easy_setopt(easy, CURLOPT_TIMEOUT, 40L);
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_multi_add_handle(multi, easy);
      thread = std::thread([this] {
        for (;;) {
          int running = 0;
          if (curl_multi_perform(multi, &running) != CURLM_OK || running == 0 || stop)
            break;
          if (curl_multi_poll(multi, nullptr, 0, QXHttpRequest::kPollMillis, nullptr) != CURLM_OK)
            break;
        }
        curl_multi_remove_handle(multi, easy);
        ended = Clock::now();
      });
    }
    void end() {
      stop = true;
      curl_multi_wakeup(multi);
    }
    ~Bare() {
      end();
      if (thread.joinable())
        thread.join();
      curl_multi_cleanup(multi);
      curl_easy_cleanup(easy);
    }
  };

  const int delaysMs[] = {0, 1, 4, 15, 40, 90};
  int expected = 0;
  std::vector<double> oursMs, floorMs;
  for (int round = 1; round <= 30; ++round) {
    const int count = 1 + (round * 7) % 6;
    const int delayMs = delaysMs[(round * 5) % 6];
    const bool pastEarlyDeadline = round % 5 == 2;
    SCOPED_TRACE(::testing::Message() << "round " << round << ": " << count
                                      << " transfer(s), cancelled after " << delayMs << " ms"
                                      << (pastEarlyDeadline ? ", past libcurl's early deadline"
                                                            : ""));
    auto scope = std::make_shared<QXTransferScope>();
    std::vector<std::unique_ptr<QXHttpRequest>> requests;
    std::vector<int> kinds;
    const std::string query = "?round=" + std::to_string(round);
    for (int i = 0; i < count; ++i) {
      const int kind = (round + i) % 3;
      kinds.push_back(kind);
      if (kind == 0)
        requests.push_back(std::make_unique<QXHttpRequest>(
            server.url("/held" + query), QXVector<std::string>(), QXHttpRequest::Parameters(), 40));
      else if (kind == 1)
        requests.push_back(std::make_unique<QXHttpRequest>(
            server.url("/held" + query), QXVector<std::string>(), tmp.file("up"), 40));
      else
        requests.push_back(std::make_unique<QXHttpRequest>(
            server.url("/held-half" + query), QXVector<std::string>(),
            tmp.file("down" + std::to_string(i)), 40));
      requests.back()->setScope(scope);
    }
    std::vector<Clock::time_point> ended(count);
    std::vector<std::thread> threads;
    const auto begun = Clock::now();
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        std::string answer;
        if (kinds[i] == 0)
          requests[i]->perform(answer);
        else if (kinds[i] == 1)
          requests[i]->upload(answer);
        else
          requests[i]->download();
        ended[i] = Clock::now();
      });
    }
    Bare bare(server.url("/held" + query));
    expected += count + 1;
    {
      std::unique_lock<std::mutex> lk(gate->mu);
      EXPECT_TRUE(
          gate->cv.wait_for(lk, ovtest::kFarLimit, [&] { return gate->arrived == expected; }));
    }
    if (pastEarlyDeadline)
      std::this_thread::sleep_until(begun + kPastEarlyDeadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    const auto cancelledAt = Clock::now();
    scope->cancel();
    bare.end();
    for (auto& t : threads)
      t.join();
    bare.thread.join();
    const auto ms = [&](Clock::time_point t) {
      return std::chrono::duration<double, std::milli>(t - cancelledAt).count();
    };
    oursMs.push_back(ms(*std::max_element(ended.begin(), ended.end())));
    floorMs.push_back(ms(bare.ended));
    EXPECT_LT(oursMs.back(), kRoundBoundMs);
    for (int i = 0; i < count; ++i) {
      EXPECT_TRUE(requests[i]->cancelled());
      if (kinds[i] == 2) {
        EXPECT_FALSE(fileExists(tmp.file("down" + std::to_string(i))));
      }
    }
    gate->release(round);
  }
  // The rounds' median against the floor's: libcurl's wakeup and the
  // threads' ends cost both alike, however loaded the machine. Ours ends up
  // to six threads against the floor's one, which a loaded machine under a
  // sanitizer schedules late (9.3 ms against 1.3 ms once), so the margin is
  // 25 ms: a cancel left to libcurl's wait (its wakeup taken out) ended
  // 187 ms late in the median.
  const auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  EXPECT_LE(median(oursMs), 3 * median(floorMs) + 25)
      << "median of the cancels " << median(oursMs) << " ms, of the bare wakeups "
      << median(floorMs) << " ms";
}

TEST_F(QXHttpRequestTest, PinnedHostKeepsItsNameAndConnectsToTheAddress) {
  // ".invalid" never resolves, so only the pin can reach the server.
  const std::string name = "Rest.Pinned.invalid";
  std::string response;
  QXHttpRequest::pinHost("rest.pinned.INVALID", "127.0.0.1");
  EXPECT_EQ(QXHttpRequest::pinnedAddress(name), "127.0.0.1");
  QXHttpRequest::Parameters params;
  params.set("a", "1");
  for (const auto& p : {QXHttpRequest::Parameters(), params}) {
    QXHttpRequest rest(server.url("/rest", name), {}, p, kAmple);
    EXPECT_EQ(rest.perform(response), 200);
    EXPECT_EQ(seen.host, name + ":" + std::to_string(server.port()));
  }
  EXPECT_EQ(seen.method, "POST");
  QXHttpRequest down(server.url("/file", name), {}, tmp.file("pinned"), kAmple);
  EXPECT_EQ(down.download(), 200);
  EXPECT_EQ(fileSize(tmp.file("pinned")), 200000u);

  QXHttpRequest::pinHost(name, "");
  QXHttpRequest unpinned(server.url("/rest", name), {}, QXHttpRequest::Parameters(), kAmple);
  EXPECT_EQ(unpinned.perform(response), 0);
  QXHttpRequest::pinHost("other.invalid", "127.0.0.1");
  QXHttpRequest::clearPinnedHosts();
  EXPECT_EQ(QXHttpRequest::pinnedAddress("other.invalid"), "");
}

TEST(QXHttpRequestUrlTest, UrlParts) {
  struct Case {
    std::string url;
    bool ok;
    std::string scheme, host;
    int port;
  } cases[] = {
      {"https://Im.Example/org/app", true, "https", "im.example", 443},
      {"http://127.0.0.1:8080/x?y=1", true, "http", "127.0.0.1", 8080},
      {"HTTP://[::1]:81/", true, "http", "::1", 81},
      {"http://[::1]/", true, "http", "::1", 80},
      {"ftp://host/x", false, "", "", 0},
      {"no url", false, "", "", 0},
      {"", false, "", "", 0},
  };
  for (const auto& c : cases) {
    std::string scheme, host;
    int port = 0;
    ASSERT_EQ(QXHttpRequest::urlParts(c.url, &scheme, &host, &port), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(scheme, c.scheme) << c.url;
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
  }
}

TEST(QXHttpRequestMapTest, CurlCodeTable) {
  struct Case {
    int curl;
    int mapped;
  } cases[] = {{7, -3},  {28, -4}, {1, -5},  {5, -5},  {6, -5},  {9, -5},  {35, -5},
               {51, -5}, {53, -5}, {54, -5}, {58, -5}, {60, -5}, {67, -5}, {77, -5},
               {79, -5}, {81, -6}, {3, -2},  {18, -2}, {56, -2}, {0, -2}};
  for (const auto& c : cases) EXPECT_EQ(QXHttpRequest::mapCurlCode(c.curl), c.mapped) << c.curl;
}

}  // namespace
}  // namespace quillon
