#include "platform/foundation/HttpSession.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/PendingWork.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "tests/support/Eventually.h"
#include "tests/support/Latch.h"
#include "tests/support/SilentServer.h"
#include "tools/sandbox/ServingThread.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using dispatch::Clock;
using dispatch::RunLoop;
using ns::HttpRequest;
using ns::HttpResponse;

using Gate = ovtest::Latch;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const std::string& data) {
  std::ofstream(p, std::ios::binary) << data;
}

class HttpSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ovtest::makeTempDir("ov-http");
    ASSERT_FALSE(dir_.empty());
    // Downloads stream in the home's temporary-downloads folder.
    ns::AppHome::setRoot((dir_ / "home").string());
    server_.set_tcp_nodelay(true);
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    ASSERT_TRUE(serving_.start(server_, ovtest::kFarLimit))
        << "the test server did not begin to serve within " << ovtest::kFarLimit.count() << " s";
    ns::HttpSession::Configuration config;
    config.cookieStorage = &cookies_;
    config.userAgent = "SessionDefault/1";
    session_ = std::make_unique<ns::HttpSession>(config);
  }

  void TearDown() override {
    gate_.release();
    session_.reset();
    serving_.stop();
    Clock::useReal();
    ns::AppHome::setRoot("");
    ovtest::removeTempDir(dir_);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Starts a data task and pumps the main queue until it completes.
  HttpResponse fetch(HttpRequest req) {
    std::optional<HttpResponse> out;
    session_->dataTask(
        std::move(req), [&](const HttpResponse& r) { out = r; }, dispatch::Queue::main());
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return out.has_value(); }));
    return out.value_or(HttpResponse{});
  }

  // The regular files below the test's folder (the home's included), by
  // their paths from it.
  std::vector<std::string> filesInDir() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      if (e.is_regular_file() && !e.is_symlink())
        names.push_back(e.path().lexically_relative(dir_));
    std::sort(names.begin(), names.end());
    return names;
  }

  httplib::Server server_;
  Gate gate_;
  ns::HTTPCookieStorage cookies_;
  std::unique_ptr<ns::HttpSession> session_;
  sandbox::ServingThread serving_;
  int port_ = 0;
  fs::path dir_;
};

TEST_F(HttpSessionTest, FormPostArrivesEncodedAndCompletesOnMainQueue) {
  httplib::Request seen;
  server_.Post("/form", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req;
    res.status = 201;
    res.set_header("X-Reply", "yes");
    res.set_content("ok", "text/plain");
  });
  HttpRequest req("POST", url("/form"));
  req.formFields = {{"name", "家长"}, {"q", "a&b=c+d %/?#~"}, {"z", "1"}, {"a", ""}};
  req.userAgent = "Orvanta/2.2 (test) ua";
  req.setHeader("X-Test", "one");

  bool onMain = false;
  std::optional<HttpResponse> out;
  session_->dataTask(
      req,
      [&](const HttpResponse& r) {
        onMain = RunLoop::main().isMainThread();
        out = r;
      },
      dispatch::Queue::main());
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return out.has_value(); }));

  EXPECT_TRUE(onMain);
  EXPECT_FALSE(out->failed());
  EXPECT_EQ(out->statusCode, 201);
  EXPECT_EQ(out->header("x-reply"), "yes");
  EXPECT_EQ(out->body, "ok");
  EXPECT_EQ(out->url, url("/form"));
  // Field order kept; UTF-8 bytes and reserved characters escaped.
  EXPECT_EQ(seen.body, "name=%E5%AE%B6%E9%95%BF&q=a%26b%3Dc%2Bd%20%25%2F%3F%23~&z=1&a=");
  EXPECT_EQ(seen.get_param_value("name"), "家长");
  EXPECT_EQ(seen.get_param_value("q"), "a&b=c+d %/?#~");
  EXPECT_EQ(seen.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0),
            0u);
  EXPECT_EQ(seen.get_header_value("User-Agent"), "Orvanta/2.2 (test) ua");
  EXPECT_EQ(seen.get_header_value("X-Test"), "one");
}

TEST_F(HttpSessionTest, GetPutsFieldsInTheQueryAndUsesTheSessionUserAgent) {
  std::string target, agent;
  server_.Get("/q", [&](const httplib::Request& req, httplib::Response& res) {
    target = req.target;
    agent = req.get_header_value("User-Agent");
    res.set_content("{}", "application/json");
  });
  HttpRequest req("GET", url("/q?x=1"));
  req.formFields = {{"k", "v w"}, {"n", "3"}};
  HttpResponse r = fetch(req);
  EXPECT_EQ(r.statusCode, 200);
  EXPECT_EQ(target, "/q?x=1&k=v%20w&n=3");
  EXPECT_EQ(agent, "SessionDefault/1");
}

TEST_F(HttpSessionTest, TransportFailuresMapToUrlErrorCodes) {
  // A port that was just free: nothing listens there.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  const int deadPort = ntohs(addr.sin_port);
  ::close(s);

  server_.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/passwd");
  });
  server_.Get("/loop",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  server_.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "text/plain",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0)
                                 return false;
                               sink.write("12345", 5);
                               return true;
                             });
  });

  struct Case {
    std::string url;
    int64_t code;
    int curlCode;  // -1: don't care
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:" + std::to_string(deadPort) + "/", ns::kURLErrorCannotConnectToHost, 7},
      {url("/to-file"), ns::kURLErrorUnsupportedURL, -1},
      {url("/loop"), ns::kURLErrorHTTPTooManyRedirects, -1},
      {url("/cut"), ns::kURLErrorNetworkConnectionLost, 18},
      {"ftp://127.0.0.1/x", ns::kURLErrorUnsupportedURL, -1},
      {"myapp://open", ns::kURLErrorUnsupportedURL, -1},
      {"http://", ns::kURLErrorBadURL, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    HttpResponse r = fetch(HttpRequest("GET", c.url));
    ASSERT_TRUE(r.failed());
    EXPECT_EQ(r.error->domain, ns::kURLErrorDomain);
    EXPECT_EQ(r.error->code, c.code);
    if (c.curlCode >= 0) {
      EXPECT_EQ(r.curlCode, c.curlCode);
    }
  }
}

TEST_F(HttpSessionTest, SilentServerTimesOutOnTheVirtualClock) {
  std::atomic<bool> arrived{false};
  server_.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    arrived = true;
    gate_.wait();
    res.set_content("late", "text/plain");
  });
  Clock::useVirtual();
  HttpRequest req("GET", url("/slow"));
  req.timeoutInterval = 10;
  std::optional<HttpResponse> out;
  session_->dataTask(
      req, [&](const HttpResponse& r) { out = r; }, dispatch::Queue::main());
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return arrived.load(); }));

  Clock::advance(std::chrono::seconds(9));
  EXPECT_FALSE(
      RunLoop::main().runUntil([&] { return out.has_value(); }, std::chrono::milliseconds(50)));
  Clock::advance(std::chrono::seconds(2));
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return out.has_value(); }));
  ASSERT_TRUE(out->failed());
  EXPECT_EQ(out->error->code, ns::kURLErrorTimedOut);
}

TEST_F(HttpSessionTest, MultipartPartsArriveAndUploadProgressReachesTotal) {
  httplib::Request seen;
  server_.Post("/upload", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req;
    res.set_content("{\"result\":\"success\"}", "application/json");
  });
  const std::string image("\xFF\xD8\x00\x01jpeg\x00bytes", 13);
  const std::string bigText(200000, 'a');
  writeFile(dir_ / "voice.mp3", bigText);

  HttpRequest req("POST", url("/upload"));
  req.multipart.emplace();
  req.multipart->addField("session_key", "k&1 家");
  req.multipart->addData("pic", image, "photo.jpg", "image/jpeg");
  req.multipart->addFile("audio", (dir_ / "voice.mp3").string(), "", "audio/mpeg");

  std::vector<std::array<int64_t, 3>> reports;
  std::optional<HttpResponse> out;
  bool progressAfterCompletion = false;
  session_->uploadTask(
      req, [&](const HttpResponse& r) { out = r; }, dispatch::Queue::main(),
      [&](int64_t step, int64_t done, int64_t total) {
        if (out)
          progressAfterCompletion = true;
        reports.push_back({step, done, total});
      });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return out.has_value(); }));
  RunLoop::main().drain();

  EXPECT_FALSE(out->failed());
  EXPECT_EQ(out->statusCode, 200);
  ASSERT_TRUE(seen.has_param("session_key") || seen.has_file("session_key"));
  EXPECT_EQ(seen.get_file_value("session_key").content, "k&1 家");
  EXPECT_EQ(seen.get_file_value("session_key").filename, "");
  const auto pic = seen.get_file_value("pic");
  EXPECT_EQ(pic.content, image);
  EXPECT_EQ(pic.filename, "photo.jpg");
  EXPECT_EQ(pic.content_type, "image/jpeg");
  const auto audio = seen.get_file_value("audio");
  EXPECT_EQ(audio.content, bigText);
  EXPECT_EQ(audio.filename, "voice.mp3");
  EXPECT_EQ(audio.content_type, "audio/mpeg");

  ASSERT_FALSE(reports.empty());
  EXPECT_FALSE(progressAfterCompletion);
  int64_t sum = 0, prev = 0;
  for (const auto& [step, done, total] : reports) {
    sum += step;
    EXPECT_EQ(done, sum);
    EXPECT_GT(done, prev);
    prev = done;
  }
  EXPECT_EQ(reports.back()[1], reports.back()[2]);
  EXPECT_GT(reports.back()[2], static_cast<int64_t>(bigText.size()));
}

TEST_F(HttpSessionTest, DownloadReplacesTheFileOnlyWhenComplete) {
  const std::string payload(300000, 'p');
  server_.Get("/file", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(payload, "audio/mpeg");
  });
  server_.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100000, "audio/mpeg",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset >= 50000)
                                 return false;  // drop the connection halfway
                               std::string chunk(10000, 'x');
                               sink.write(chunk.data(), chunk.size());
                               return true;
                             });
  });
  server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not here", "text/plain");
  });

  auto download = [&](const std::string& path, const fs::path& dest,
                      std::vector<std::array<int64_t, 3>>* reports = nullptr) {
    std::optional<HttpResponse> out;
    session_->downloadTask(
        HttpRequest("GET", url(path)), dest.string(), [&](const HttpResponse& r) { out = r; },
        dispatch::Queue::main(),
        [&](int64_t step, int64_t done, int64_t total) {
          if (reports)
            reports->push_back({step, done, total});
        });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return out.has_value(); }));
    return out.value_or(HttpResponse{});
  };

  const fs::path dest = dir_ / "a.mp3";
  writeFile(dest, "old content");

  struct Failure {
    std::string path;
    int64_t code;
  };
  for (const auto& f : {Failure{"/cut", ns::kURLErrorNetworkConnectionLost},
                        Failure{"/missing", ns::kURLErrorBadServerResponse}}) {
    SCOPED_TRACE(f.path);
    HttpResponse r = download(f.path, dest);
    ASSERT_TRUE(r.failed());
    EXPECT_EQ(r.error->code, f.code);
    EXPECT_TRUE(r.filePath.empty());
    EXPECT_EQ(readFile(dest), "old content");
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"a.mp3"});
    // No file appears where there was none.
    r = download(f.path, dir_ / "new.mp3");
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"a.mp3"});
  }

  std::vector<std::array<int64_t, 3>> reports;
  HttpResponse ok = download("/file", dest, &reports);
  ASSERT_FALSE(ok.failed()) << ok.error->localizedDescription();
  EXPECT_EQ(ok.filePath, dest.string());
  EXPECT_TRUE(ok.body.empty());
  EXPECT_EQ(readFile(dest), payload);
  EXPECT_EQ(filesInDir(), std::vector<std::string>{"a.mp3"});
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back()[1], static_cast<int64_t>(payload.size()));
  EXPECT_EQ(reports.back()[2], static_cast<int64_t>(payload.size()));
}

TEST_F(HttpSessionTest, CancelledDownloadCompletesOnceAndLeavesNoFile) {
  server_.Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100000, "audio/mpeg",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) {
                                 gate_.wait();
                                 return false;
                               }
                               std::string chunk(10000, 'x');
                               sink.write(chunk.data(), chunk.size());
                               return true;
                             });
  });
  const fs::path dest = dir_ / "b.mp3";
  writeFile(dest, "keep me");
  int completions = 0;
  std::optional<HttpResponse> out;
  std::shared_ptr<ns::HttpTask> task;
  task = session_->downloadTask(
      HttpRequest("GET", url("/stall")), dest.string(),
      [&](const HttpResponse& r) {
        ++completions;
        out = r;
      },
      dispatch::Queue::main(), [&](int64_t, int64_t, int64_t) { task->cancel(); });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return out.has_value(); }));
  task->cancel();
  RunLoop::main().drain();

  EXPECT_EQ(completions, 1);
  ASSERT_TRUE(out->failed());
  EXPECT_EQ(out->error->code, ns::kURLErrorCancelled);
  EXPECT_EQ(readFile(dest), "keep me");
  EXPECT_EQ(filesInDir(), std::vector<std::string>{"b.mp3"});
}

// Serves `size` bytes of 'x' at `path`: the first `first` of them at once, the
// rest once `hold` is released (or 10 s have passed).
void serveHeld(httplib::Server& server,
               const std::string& path,
               size_t size,
               size_t first,
               Gate& hold) {
  server.Get(path, [size, first, &hold](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size, "audio/mpeg",
                             [first, &hold](size_t offset, size_t length, httplib::DataSink& sink) {
                               if (offset >= first)
                                 hold.wait();
                               const std::string chunk(offset < first ? first : length, 'x');
                               return sink.write(chunk.data(), chunk.size());
                             });
  });
}

// A download's temporary file, by its path from the test's folder.
bool isPartialFile(const std::string& path) {
  return path.starts_with("home/tmp/partial-downloads/");
}

// The app's end cancels the downloads under way in every session, their
// temporary files gone by the time it returns, and every download started
// after it until the next start allows them again. A file a download has
// completed stays, as does the file a cancelled one would have replaced, and
// transfers that are no downloads go on.
TEST_F(HttpSessionTest, TheEndCancelsDownloadsUnderWayAndStartedAfterItAndRemovesTheirFiles) {
  struct Reopen {
    ~Reopen() { ns::HttpSession::allowDownloads(); }
  } reopen;
  const std::string payload(50000, 'p');
  server_.Get("/file", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(payload, "audio/mpeg");
  });
  serveHeld(server_, "/held", 100000, 10000, gate_);
  server_.Get("/page", [&](const httplib::Request&, httplib::Response& res) {
    gate_.wait();
    res.set_content("page", "text/plain");
  });
  ns::HttpSession::Configuration config;
  config.cookieStorage = nullptr;
  ns::HttpSession other(config);

  struct Download {
    std::optional<HttpResponse> response;
    bool reported = false;
  };
  auto download = [&](ns::HttpSession& session, const std::string& path, const fs::path& dest) {
    auto d = std::make_shared<Download>();
    session.downloadTask(
        HttpRequest("GET", url(path)), dest.string(),
        [d](const HttpResponse& r) { d->response = r; }, dispatch::Queue::main(),
        [d](int64_t, int64_t, int64_t) { d->reported = true; });
    return d;
  };
  auto cancelled = [](const Download& d) {
    return d.response && d.response->failed() && d.response->error->code == ns::kURLErrorCancelled;
  };

  auto done = download(*session_, "/file", dir_ / "done.mp3");
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return done->response.has_value(); }));
  ASSERT_FALSE(done->response->failed());
  writeFile(dir_ / "kept.mp3", "keep me");
  // Under way in two sessions, each with part of its body on disk.
  auto replacing = download(*session_, "/held", dir_ / "kept.mp3");
  auto fresh = download(other, "/held", dir_ / "new.mp3");
  std::optional<HttpResponse> page;
  session_->dataTask(
      HttpRequest("GET", url("/page")), [&](const HttpResponse& r) { page = r; },
      dispatch::Queue::main());
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return replacing->reported && fresh->reported; }));
  const auto before = filesInDir();
  ASSERT_EQ(std::count_if(before.begin(), before.end(), isPartialFile), 2);

  EXPECT_TRUE(ns::HttpSession::cancelDownloads(ovtest::kFarLimit));
  // The main queue has not run: the files went before the end returned.
  EXPECT_EQ(filesInDir(), (std::vector<std::string>{"done.mp3", "kept.mp3"}));
  auto late = download(*session_, "/file", dir_ / "late.mp3");
  ASSERT_TRUE(RunLoop::main().runUntil(
      [&] { return replacing->response && fresh->response && late->response; }));
  EXPECT_TRUE(cancelled(*replacing));
  EXPECT_TRUE(cancelled(*fresh));
  EXPECT_TRUE(cancelled(*late));
  EXPECT_EQ(readFile(dir_ / "done.mp3"), payload);
  EXPECT_EQ(readFile(dir_ / "kept.mp3"), "keep me");
  EXPECT_EQ(filesInDir(), (std::vector<std::string>{"done.mp3", "kept.mp3"}));
  EXPECT_FALSE(page.has_value()) << "a transfer that is no download was cancelled";

  // The next start: downloads go out again.
  ns::HttpSession::allowDownloads();
  auto again = download(*session_, "/file", dir_ / "late.mp3");
  gate_.release();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return again->response && page; }));
  EXPECT_FALSE(again->response->failed());
  EXPECT_EQ(readFile(dir_ / "late.mp3"), payload);
  EXPECT_EQ(page->statusCode, 200);
}

// A start removes what the downloads of a process that could not end them (a
// crash, a kill) left: the files in the temporary-downloads folder. Files
// elsewhere stay whatever their names: a received chat file keeps its
// sender's extension, and a user names files as they like. In a folder where
// only downloads write, what an earlier version streamed beside the
// destination goes too, by its name. Nothing else goes (a folder, a link,
// what a link leads to, a temporary-downloads folder that is a link), and a
// download under way keeps its own file and completes whole.
TEST_F(HttpSessionTest, LeftoversOfAnEarlierRunGoButADownloadUnderWayKeepsItsFile) {
  const fs::path home = ns::AppHome::root();
  const fs::path partial = ns::HttpSession::temporaryDownloadsFolder();
  const fs::path audio = home / "Documents" / "audio";
  const fs::path chat = home / "Documents" / "TamariskoSDK" / "appdata" / "u1" / "g1";
  const fs::path outside = dir_ / "outside";
  for (const auto& folder : {partial / "folder", audio, chat, home / "tmp", outside})
    fs::create_directories(folder);
  const std::vector<fs::path> leftovers = {partial / "download-Ab12Cd", partial / "stray",
                                           audio / "a.mp3.download-Ab12Cd"};
  const std::vector<fs::path> others = {
      chat / "5f1c0e7a.download-Ab12Cd",  // a received file named notes.download-Ab12Cd
      home / "Documents" / "notes.download-Ab12Cd",
      home / "tmp" / "d.mp3.download-123456",
      partial / "folder" / "inside",
      audio / "a.mp3",
      audio / "c.mp3.download-12345",    // one letter short
      audio / "c.mp3.download-1234567",  // one too many
      audio / "c.mp3.download-12-456",
      audio / ".download-123456",  // no name before
      outside / "e.mp3.download-OUTSDE",
  };
  for (const auto& p : leftovers)
    writeFile(p, "part");
  for (const auto& p : others)
    writeFile(p, "other");
  fs::create_symlink(outside / "e.mp3.download-OUTSDE", partial / "linked");
  fs::create_symlink(outside / "e.mp3.download-OUTSDE", audio / "f.mp3.download-LINKED");

  Gate rest;
  serveHeld(server_, "/held", 30000, 10000, rest);
  std::optional<HttpResponse> live;
  bool reported = false;
  const fs::path dest = audio / "live.mp3";
  session_->downloadTask(
      HttpRequest("GET", url("/held")), dest.string(), [&](const HttpResponse& r) { live = r; },
      dispatch::Queue::main(), [&](int64_t, int64_t, int64_t) { reported = true; });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return reported; }));
  const auto before = filesInDir();
  ASSERT_EQ(std::count_if(before.begin(), before.end(), isPartialFile), 4) << "the download's file";

  EXPECT_EQ(ns::HttpSession::removeDownloadLeftovers(partial.string()), 2u);
  EXPECT_EQ(ns::HttpSession::removeDownloadLeftoversBeside(audio.string()), 1u);
  for (const auto& p : leftovers)
    EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : others)
    EXPECT_EQ(readFile(p), "other") << p;
  EXPECT_TRUE(fs::is_symlink(partial / "linked"));
  EXPECT_TRUE(fs::is_symlink(audio / "f.mp3.download-LINKED"));
  const auto after = filesInDir();
  EXPECT_EQ(std::count_if(after.begin(), after.end(), isPartialFile), 2)
      << "the download under way lost its file";

  rest.release();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return live.has_value(); }));
  EXPECT_FALSE(live->failed()) << live->error->localizedDescription();
  const std::string whole = readFile(dest);
  EXPECT_TRUE(whole == std::string(30000, 'x')) << whole.size() << " bytes";
  EXPECT_EQ(ns::HttpSession::removeDownloadLeftovers((dir_ / "missing").string()), 0u);

  // A temporary-downloads folder that is a link: nothing where it leads goes.
  fs::remove_all(partial);
  fs::create_directory_symlink(outside, partial);
  EXPECT_EQ(ns::HttpSession::removeDownloadLeftovers(partial.string()), 0u);
  EXPECT_EQ(readFile(outside / "e.mp3.download-OUTSDE"), "other");
}

// Where the temporary-downloads folder cannot be had (a file holds its name;
// so too a destination on another filesystem), a download streams beside its
// destination and completes there; the start's sweep leaves that file alone,
// and its end, a failure as a success, removes it.
TEST_F(HttpSessionTest, WithoutItsFolderADownloadStreamsBesideItsDestination) {
  fs::create_directories(dir_ / "home" / "tmp");
  writeFile(ns::HttpSession::temporaryDownloadsFolder(), "a file in the folder's place");
  Gate rest;
  serveHeld(server_, "/held", 30000, 10000, rest);
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "completed");
    std::optional<HttpResponse> out;
    bool reported = false;
    auto task = session_->downloadTask(
        HttpRequest("GET", url("/held")), (dir_ / "x.mp3").string(),
        [&](const HttpResponse& r) { out = r; }, dispatch::Queue::main(),
        [&](int64_t, int64_t, int64_t) { reported = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return reported; }));
    const auto files = filesInDir();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(files[1].starts_with("x.mp3.download-")) << files[1];
    EXPECT_EQ(ns::HttpSession::removeDownloadLeftoversBeside(dir_.string()), 0u);
    if (cancel)
      task->cancel();
    else
      rest.release();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return out.has_value(); }));
    EXPECT_EQ(out->failed(), cancel);
    std::vector<std::string> left = {"home/tmp/partial-downloads"};
    if (!cancel)
      left.push_back("x.mp3");
    EXPECT_EQ(filesInDir(), left);
  }
  EXPECT_EQ(readFile(dir_ / "x.mp3"), std::string(30000, 'x'));
}

// A clean-up that runs while downloads start and end (the launch's runs
// beside the first downloads) never takes a file from one of them: each is
// made and recorded as one step.
TEST_F(HttpSessionTest, ACleanUpBesideDownloadsStartingAndEndingTakesNoneOfTheirFiles) {
  const std::string payload(2000, 'q');
  server_.Get("/small", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(payload, "audio/mpeg");
  });
  constexpr int kDownloads = 200;
  std::atomic<bool> stop{false};
  std::thread sweeper([&, partial = ns::HttpSession::temporaryDownloadsFolder()] {
    while (!stop)
      ns::HttpSession::removeDownloadLeftovers(partial);
  });
  // One after another, over one connection.
  int failed = 0, ended = 0;
  std::function<void()> next = [&] {
    session_->downloadTask(
        HttpRequest("GET", url("/small")), (dir_ / (std::to_string(ended) + ".mp3")).string(),
        [&](const HttpResponse& r) {
          failed += r.failed();
          if (++ended < kDownloads)
            next();
        },
        dispatch::Queue::main());
  };
  next();
  const bool allEnded = RunLoop::main().runUntil([&] { return ended == kDownloads; },
                                                 std::chrono::milliseconds(ovtest::kFarLimit));
  stop = true;
  sweeper.join();
  ASSERT_TRUE(allEnded);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(filesInDir().size(), static_cast<size_t>(kDownloads));
}

TEST_F(HttpSessionTest, CookiesFromRepliesAreSentOnLaterRequestsAndAcrossRedirects) {
  server_.Get("/login", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "sid=abc; Path=/");
    res.set_header("Set-Cookie", "scoped=1; Path=/other");
    res.set_content("{}", "application/json");
  });
  server_.Get("/hop", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "hop=2; Path=/");
    res.set_redirect("/echo");
  });
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Cookie"), "text/plain");
  };
  server_.Get("/echo", echo);
  server_.Get("/other/x", echo);

  EXPECT_EQ(fetch(HttpRequest("GET", url("/echo"))).body, "");
  fetch(HttpRequest("GET", url("/login")));
  EXPECT_EQ(fetch(HttpRequest("GET", url("/echo"))).body, "sid=abc");
  EXPECT_EQ(fetch(HttpRequest("GET", url("/other/x"))).body, "scoped=1; sid=abc");

  HttpRequest noCookies("GET", url("/echo"));
  noCookies.handleCookies = false;
  EXPECT_EQ(fetch(noCookies).body, "");

  // The redirecting reply's cookie goes with the next hop.
  HttpResponse r = fetch(HttpRequest("GET", url("/hop")));
  EXPECT_EQ(r.statusCode, 200);
  EXPECT_EQ(r.url, url("/echo"));
  EXPECT_EQ(r.body, "sid=abc; hop=2");
}

TEST_F(HttpSessionTest, PostRedirectedWith302BecomesGet) {
  std::string method, body;
  server_.Post("/submit", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/done", 302);
  });
  server_.Get("/done", [&](const httplib::Request& req, httplib::Response& res) {
    method = req.method;
    body = req.body;
    res.set_content("done", "text/plain");
  });
  HttpRequest req("POST", url("/submit"));
  req.formFields = {{"a", "1"}};
  HttpResponse r = fetch(req);
  EXPECT_EQ(r.statusCode, 200);
  EXPECT_EQ(method, "GET");
  EXPECT_EQ(body, "");
}

TEST_F(HttpSessionTest, SynchronousRequestBlocksUntilTheReply) {
  std::string body, type;
  server_.Post("/log", [&](const httplib::Request& req, httplib::Response& res) {
    body = req.body;
    type = req.get_header_value("Content-Type");
    res.status = 500;
    res.set_content("bad", "text/plain");
  });
  HttpRequest req("POST", url("/log"));
  req.body = std::string("{\"a\":1}\0tail", 12);
  req.setHeader("Content-Type", "application/json; charset=UTF-8");
  req.handleCookies = false;
  // Called on the main thread with nothing pumping the main queue.
  HttpResponse r = session_->sendSynchronous(req);
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(r.statusCode, 500);
  EXPECT_EQ(r.body, "bad");
  EXPECT_EQ(body, req.body);
  EXPECT_EQ(type, "application/json; charset=UTF-8");

  // From a worker thread too, and a transport failure comes back as an error.
  HttpResponse failed;
  std::thread([&] { failed = session_->sendSynchronous(HttpRequest("GET", "http://")); }).join();
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed.error->code, ns::kURLErrorBadURL);
}

// A transfer is open for whoever waits for the network to settle until its
// completion has run on its queue, and, from a worker queue, until what the
// completion hands to the main queue has run there, however long either
// queue is held.
TEST_F(HttpSessionTest, ATransferStaysOpenUntilItsAnswerHasRunOnTheMainQueue) {
  server_.Get("/hop", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  std::atomic<int> finished{0};
  ns::HttpSession::setTransferObserver(
      [&](const HttpRequest&, const HttpResponse&, double) { ++finished; });
  for (bool viaWorker : {false, true}) {
    SCOPED_TRACE(viaWorker ? "worker queue, then the main queue" : "the main queue");
    RunLoop::main().resetForTesting();
    auto worker = dispatch::Queue::serial("hop");
    Gate held;
    worker->async([&] { held.wait(); });
    const int before = finished;
    const uint64_t mark = ns::HttpSession::transferMark();
    std::atomic<bool> completed{false};
    bool shown = false;
    session_->dataTask(
        HttpRequest("GET", url("/hop")),
        [&, viaWorker](const HttpResponse& r) {
          completed = true;
          if (viaWorker)
            dispatch::onMain([&, ok = r.statusCode == 200] { shown = ok; });
          else
            shown = r.statusCode == 200;
        },
        viaWorker ? *worker : dispatch::Queue::main());
    // The reply is in and handed to a queue that does not run it yet.
    ASSERT_TRUE(ovtest::eventually([&] { return finished != before; }, ovtest::kFarLimit));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(ns::HttpSession::transfersPendingSince(mark));
    held.release();
    if (viaWorker) {
      // The completion ran and posted its answer to the main queue.
      ASSERT_TRUE(ovtest::eventually([&] { return completed.load(); }, ovtest::kFarLimit));
      worker->sync([] {});
      EXPECT_EQ(RunLoop::main().pendingCount(), 1u);
      EXPECT_TRUE(ns::HttpSession::transfersPendingSince(mark));
    }
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] { return shown && !ns::HttpSession::transfersPendingSince(mark); }));
  }
  ns::HttpSession::setTransferObserver(nullptr);
}

// The app's end cancels the unseen transfers under way and every one started
// after it (work still ending may start a log upload), on whichever thread
// and however it races the cancel, so none is waited out to its time-out;
// a transfer a screen waits for is left alone. The next app's start lets
// unseen transfers out again.
TEST_F(HttpSessionTest, TheEndCancelsUnseenTransfersUnderWayAndStartedAfterIt) {
  struct Reopen {
    ~Reopen() { ns::HttpSession::allowUnseenTransfers(); }
  } reopen;
  ovtest::SilentServer silent;
  auto upload = [&] {
    HttpRequest r("POST", silent.url() + "log");
    r.body = "record";
    r.timeoutInterval = 10;  // far past the bounds below: only a cancel ends it sooner
    return r;
  };
  auto start = [&](std::optional<HttpResponse>& out) {
    return session_->dataTask(
        upload(), [&out](const HttpResponse& r) { out = r; }, dispatch::Queue::main());
  };
  auto cancelled = [](const HttpResponse& r) {
    return r.failed() && r.error->code == ns::kURLErrorCancelled;
  };

  std::optional<HttpResponse> underWay, late, seen;
  {
    dispatch::PendingWork::Unseen unseen;
    start(underWay);
  }
  auto seenTask = start(seen);
  ASSERT_TRUE(silent.takeOne());
  ASSERT_TRUE(silent.takeOne());

  // Threads start their uploads as the end cancels.
  constexpr int kThreads = 4;
  Gate go;
  std::array<std::optional<HttpResponse>, kThreads> racing;
  std::array<std::chrono::steady_clock::duration, kThreads> took{};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      go.wait();
      dispatch::PendingWork::Unseen unseen;
      const auto begin = std::chrono::steady_clock::now();
      racing[i] = session_->sendSynchronous(upload());
      took[i] = std::chrono::steady_clock::now() - begin;
    });
  }
  go.release();
  ns::HttpSession::cancelUnseenTransfers();
  {
    dispatch::PendingWork::Unseen unseen;
    start(late);
  }
  for (auto& t : threads)
    t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(cancelled(*racing[i])) << "thread " << i;
    EXPECT_LT(took[i], std::chrono::seconds(3)) << "thread " << i;
  }
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return underWay && late; }));
  EXPECT_TRUE(cancelled(*underWay));
  EXPECT_TRUE(cancelled(*late));
  EXPECT_FALSE(seen.has_value());
  EXPECT_FALSE(seenTask->isCancelled());

  ns::HttpSession::allowUnseenTransfers();
  std::optional<HttpResponse> again;
  std::shared_ptr<ns::HttpTask> againTask;
  {
    dispatch::PendingWork::Unseen unseen;
    againTask = start(again);
  }
  EXPECT_TRUE(silent.takeOne()) << "an unseen upload after the next start never went out";
  againTask->cancel();
  seenTask->cancel();
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return again && seen; }));
}

// The app's end wakes the worker of a transfer under way: left alone, the
// worker sees the cancel only when its wait on the sockets runs out, about
// 1 s after the request went (now and then sooner, when something else wakes
// it). Each round cancels a request the server has just received and holds;
// most rounds must end well inside that second (a loaded machine's slow turn
// may spoil a round or two, not most).
TEST_F(HttpSessionTest, TheEndEndsATransferUnderWayWithoutWaitingForThePoll) {
  struct Reopen {
    ~Reopen() { ns::HttpSession::allowUnseenTransfers(); }
  } reopen;
  using std::chrono::steady_clock;
  std::mutex mu;
  std::vector<steady_clock::time_point> arrivals;
  server_.Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard lk(mu);
      arrivals.push_back(steady_clock::now());
    }
    RunLoop::main().post([] {});  // the test's main loop looks again
    gate_.wait();
    res.set_content("late", "text/plain");
  });
  server_.Get("/answered", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("now", "text/plain");
  });
  auto arrived = [&](size_t n) {
    std::lock_guard lk(mu);
    return arrivals.size() >= n ? std::optional(arrivals[n - 1]) : std::nullopt;
  };

  constexpr size_t kRounds = 5;
  std::vector<steady_clock::duration> took;
  for (size_t round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A request answered first leaves a connection the stalled one reuses,
    // so that no timer of the connect's wakes the worker in its stead.
    ASSERT_EQ(fetch(HttpRequest("GET", url("/answered"))).statusCode, 200);
    std::optional<HttpResponse> out;
    steady_clock::time_point endedAt;
    {
      dispatch::PendingWork::Unseen unseen;
      HttpRequest req("GET", url("/stall"));
      req.timeoutInterval = 60;  // only the cancel ends it
      session_->dataTask(
          req,
          [&](const HttpResponse& r) {
            endedAt = steady_clock::now();
            out = r;
          },
          dispatch::Queue::main());
    }
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return arrived(round).has_value(); }));
    ns::HttpSession::cancelUnseenTransfers();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return out.has_value(); }));
    ASSERT_TRUE(out->failed());
    EXPECT_EQ(out->error->code, ns::kURLErrorCancelled);
    took.push_back(endedAt - *arrived(round));
    ns::HttpSession::allowUnseenTransfers();
  }
  std::string times;
  for (auto t : took)
    times += " " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(t).count());
  std::sort(took.begin(), took.end());
  EXPECT_LT(took[kRounds / 2], std::chrono::milliseconds(500))
      << "most cancels ended their transfers late; ms from the server's receipt to the end:"
      << times;
}

// A TLS listener with a freshly made self-signed certificate for 127.0.0.1:
// it accepts one connection and runs the handshake.
class SelfSignedTlsServer {
 public:
  SelfSignedTlsServer() {
    key_ = EVP_EC_gen("P-256");
    cert_ = X509_new();
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert_), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert_, name);
    X509_sign(cert_, key_, EVP_sha256());
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, cert_);
    SSL_CTX_use_PrivateKey(ctx_, key_);

    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::pipe2(stop_, O_CLOEXEC);
    // Serves until the test is done with it, however late the client comes.
    thread_ = std::thread([this] {
      pollfd p[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 1 || (p[1].revents & POLLIN) != 0)
        return;
      const int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0)
        return;
      {
        std::lock_guard lk(mu_);
        if (stopping_) {
          ::close(fd);
          return;
        }
        connection_ = fd;
      }
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      SSL_accept(ssl);  // the client is expected to give up here
      SSL_free(ssl);
      std::lock_guard lk(mu_);
      connection_ = -1;
      ::close(fd);
    });
  }
  ~SelfSignedTlsServer() {
    {
      // A handshake the client left hanging ends too.
      std::lock_guard lk(mu_);
      stopping_ = true;
      if (connection_ >= 0)
        ::shutdown(connection_, SHUT_RDWR);
    }
    const char stop = 1;
    [[maybe_unused]] const auto written = ::write(stop_[1], &stop, 1);
    thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
    ::close(listen_);
    SSL_CTX_free(ctx_);
    X509_free(cert_);
    EVP_PKEY_free(key_);
  }
  int port() const { return port_; }

 private:
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  SSL_CTX* ctx_ = nullptr;
  int listen_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  std::mutex mu_;
  bool stopping_ = false;
  int connection_ = -1;
  std::thread thread_;
};

TEST_F(HttpSessionTest, UntrustedCertificateIsRefused) {
  SelfSignedTlsServer tls;
  HttpResponse r =
      fetch(HttpRequest("GET", "https://127.0.0.1:" + std::to_string(tls.port()) + "/"));
  ASSERT_TRUE(r.failed());
  EXPECT_EQ(r.error->code, ns::kURLErrorServerCertificateUntrusted);
  EXPECT_EQ(r.statusCode, 0);
}

}  // namespace
