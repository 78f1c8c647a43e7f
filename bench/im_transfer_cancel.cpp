// bench-links: qx_runtime CURL::libcurl
// How soon a cancel ends a transfer the server stalls: a REST call through
// QXHttpRequest in a scope, its request read by a loopback server that never
// answers, from QXTransferScope::cancel() until the calling thread has
// returned from the transfer. Beside it the floor: a bare libcurl easy handle
// on a multi handle, polled on its own thread the same way and to the same
// server, ended by a flag and curl_multi_wakeup(). A cancel that did not wake
// the transfer's wait would end it only when the wait runs out (up to
// QXHttpRequest::kPollMillis). Prints the ours/floor ratio of the median
// times (target: at most 2x).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/RatioReporter.h"
#include "im/runtime/QXHttpRequest.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCancels = 60;
constexpr int kRuns = 5;

// A loopback server that reads each request's head and never answers; it
// holds every connection until it stops.
class StallingServer {
 public:
  StallingServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~StallingServer() {
    stopping_ = true;
    if (thread_.joinable())
      thread_.join();
    for (int fd : connections_)
      ::close(fd);
    ::close(listener_);
  }
  bool ready() const { return port_ != 0; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/stall"; }
  // Waits until `n` request heads have been read since the server began.
  bool waitForRequests(int n) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, std::chrono::seconds(30), [&] { return heads_ >= n; });
  }

 private:
  void serve() {
    std::vector<std::string> partial;
    while (!stopping_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (int fd : connections_)
        fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 20) <= 0)
        continue;
      if (fds[0].revents & POLLIN) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd >= 0) {
          connections_.push_back(fd);
          partial.emplace_back();
        }
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN))
          continue;
        char buf[4096];
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0)
          continue;
        std::string& seen = partial[i - 1];
        const bool before = seen.find("\r\n\r\n") != std::string::npos;
        seen.append(buf, static_cast<size_t>(n));
        if (!before && seen.find("\r\n\r\n") != std::string::npos) {
          std::lock_guard<std::mutex> lk(mu_);
          ++heads_;
          cv_.notify_all();
        }
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::vector<int> connections_;  // the server thread's, then the destructor's
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  int heads_ = 0;
};

StallingServer& server() {
  static StallingServer s;
  return s;
}
int requestsSent = 0;

void BM_ScopeCancel(benchmark::State& state) {
  if (!server().ready()) {
    state.SkipWithError("no loopback server");
    return;
  }
  for (auto _ : state) {
    auto scope = std::make_shared<quillon::QXTransferScope>();
    quillon::QXHttpRequest request(server().url(), {}, quillon::QXHttpRequest::Parameters(), 40);
    request.setScope(scope);
    std::thread transfer([&] {
      std::string answer;
      request.perform(answer);
    });
    if (!server().waitForRequests(++requestsSent)) {
      scope->cancel();
      transfer.join();
      state.SkipWithError("the request did not reach the server");
      return;
    }
    const auto start = Clock::now();
    scope->cancel();
    transfer.join();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!request.cancelled()) {
      state.SkipWithError("the transfer was not cancelled");
      return;
    }
  }
}

void BM_BareWakeup(benchmark::State& state) {
  if (!server().ready()) {
    state.SkipWithError("no loopback server");
    return;
  }
  for (auto _ : state) {
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    curl_easy_setopt(easy, CURLOPT_URL, server().url().c_str());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, 40L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_multi_add_handle(multi, easy);
    std::atomic<bool> stop{false};
    std::thread transfer([&] {
      for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK || running == 0 || stop)
          break;
        if (curl_multi_poll(multi, nullptr, 0, quillon::QXHttpRequest::kPollMillis, nullptr) !=
            CURLM_OK)
          break;
      }
      // Ended as ours ends: its handles released on its own thread.
      curl_multi_remove_handle(multi, easy);
      curl_multi_cleanup(multi);
      curl_easy_cleanup(easy);
    });
    const bool reached = server().waitForRequests(++requestsSent);
    const auto start = Clock::now();
    stop = true;
    curl_multi_wakeup(multi);
    transfer.join();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!reached) {
      state.SkipWithError("the request did not reach the server");
      return;
    }
  }
}

// Thread hand-offs swing with the machine's load: each side is timed in
// several runs of many cancels, and the median runs are compared.
void repeated(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMicrosecond)
      ->UseManualTime()
      ->Iterations(kCancels)
      ->Repetitions(kRuns)
      ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_BareWakeup)->Apply(repeated);
BENCHMARK(BM_ScopeCancel)->Apply(repeated);

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  RatioReporter reporter(RatioReporter::Time::kReal);
  if (!runBenchmarks(argc, argv, reporter))
    return 1;
  auto medianOf = [](const char* name) {
    return std::string(name) + "/iterations:" + std::to_string(kCancels) +
           "/repeats:" + std::to_string(kRuns) + "/manual_time_median";
  };
  const std::string what =
      "cancel of a stalled REST call until its thread returns, floor a "
      "bare libcurl multi poll woken by curl_multi_wakeup";
  if (const auto c = reporter.compare(medianOf("BM_ScopeCancel"), medianOf("BM_BareWakeup")))
    printResult(what, *c, 2.0);
  else
    printNoResult(what);
  return 0;
}
