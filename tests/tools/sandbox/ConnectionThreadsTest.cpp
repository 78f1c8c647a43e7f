#include "tools/sandbox/ConnectionThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/Eventually.h"
#include "tests/tools/sandbox/Curl.h"
#include "tools/sandbox/Sandbox.h"

using namespace sandbox;
using namespace sandbox_test;

namespace {

// Many connections held at once (more than the HTTP library's own pool has
// threads) are all served, and a fresh one is answered meanwhile: a client
// that opens a screen's downloads at once never waits for a connection that
// merely holds a thread.
TEST(ConnectionThreadsTest, ManyHeldConnectionsAndAFreshOneAreServedAtOnce) {
  // The held answers wait far longer than the test on any machine (the stop
  // ends them), so none ends by itself first. A fresh request left waiting
  // for a held connection's thread would wait as long: its limit, kFarLimit,
  // stays far below that, and far above what a loaded machine under the
  // thread sanitizer takes (over 20 s for a request to arrive at load 140).
  Fault held;
  held.delay = std::chrono::minutes(10);
  using std::chrono::milliseconds;
  const long heldMs = std::chrono::duration_cast<milliseconds>(held.delay).count();
  const long farMs = std::chrono::duration_cast<milliseconds>(ovtest::kFarLimit).count();
  for (const size_t count : {3u, 20u, 40u}) {
    Sandbox box{SandboxConfig{}};
    ASSERT_TRUE(box.start());
    box.web().addFile("img/held.png", "held", "image/png");
    box.web().addFile("img/fresh.png", "fresh", "image/png");
    box.web().setFault("img/held.png", held);
    std::vector<std::thread> clients;
    // What each client got, once its request ended (none may before the stop).
    std::vector<Reply> replies(count);
    std::vector<std::atomic<bool>> ended(count);
    for (size_t i = 0; i < count; ++i) {
      clients.emplace_back([&, i] {
        Options options;
        options.timeoutMs = heldMs;
        replies[i] = get(box.web().baseUrl() + "img/held.png", options);
        ended[i] = true;
      });
    }
    const bool allHeld = ovtest::eventually([&] { return box.web().pausedAnswers() == count; },
                                            ovtest::kFarLimit);
    std::string endedEarly;
    for (size_t i = 0; i < count; ++i)
      if (ended[i])
        endedEarly +=
            " " + std::to_string(replies[i].code) + "/" + std::to_string(replies[i].status);
    EXPECT_TRUE(allHeld) << count << " sent, " << box.web().pausedAnswers()
                         << " held; ended before the stop (libcurl code/status):" << endedEarly;
    Options freshOptions;
    freshOptions.timeoutMs = farMs;
    const Reply fresh = get(box.web().baseUrl() + "img/fresh.png", freshOptions);
    EXPECT_EQ(fresh.status, 200) << count;
    EXPECT_EQ(fresh.body, "fresh") << count;
    // The stop ends the held answers at once.
    box.stop();
    for (auto& c : clients)
      c.join();
  }
}

// Past the cap, work waits for a thread and still runs; threads are reused,
// and the shutdown runs what is queued and joins them.
TEST(ConnectionThreadsTest, TheCapHoldsAndQueuedWorkRuns) {
  for (const size_t cap : {1u, 3u, 8u}) {
    std::atomic<int> running{0}, most{0}, done{0};
    std::atomic<bool> release{false};
    ConnectionThreads threads(cap);
    const int jobs = static_cast<int>(cap) * 3;
    for (int i = 0; i < jobs; ++i) {
      threads.enqueue([&] {
        const int now = ++running;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        while (!release.load())
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --running;
        ++done;
      });
    }
    EXPECT_TRUE(ovtest::eventually([&] { return running.load() == static_cast<int>(cap); },
                                   ovtest::kFarLimit))
        << "cap " << cap;
    release = true;
    EXPECT_TRUE(ovtest::eventually([&] { return done.load() == jobs; }, ovtest::kFarLimit))
        << "cap " << cap;
    EXPECT_EQ(most.load(), static_cast<int>(cap));
    EXPECT_EQ(threads.threadCount(), cap);
    threads.enqueue([&] { ++done; });
    threads.shutdown();
    EXPECT_EQ(done.load(), jobs + 1);
    EXPECT_EQ(threads.threadCount(), cap);
  }
}

}  // namespace
