// The app's end cancels every HTTP transfer, seen or not, so no work the end
// waits for is held to a transfer's time-out.

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/HttpSession.h"
#include "tests/support/SilentServer.h"

namespace {

using dispatch::RunLoop;
using ns::HttpRequest;
using ns::HttpResponse;

bool cancelled(const HttpResponse& r) {
  return r.failed() && r.error->code == ns::kURLErrorCancelled;
}

// A request a screen waits for and one a background task waits for in
// sendSynchronous, both to a server that never answers, end as cancelled
// (not at their minute's time-out) at the end; one begun after it ends so at
// once, until the next start lets transfers go out again.
TEST(HttpSessionEndTest, TheEndCancelsEveryTransferUnderWayAndStartedAfterIt) {
  struct Reopen {
    ~Reopen() { ns::HttpSession::allowTransfers(); }
  } reopen;
  ns::HttpSession session;
  ovtest::SilentServer silent;
  const auto request = [&] {
    HttpRequest r("GET", silent.url() + "x");
    r.timeoutInterval = 60;
    return r;
  };
  std::optional<HttpResponse> shown, waited;
  session.dataTask(
      request(), [&](const HttpResponse& r) { shown = r; }, dispatch::Queue::main());
  std::thread background([&] { waited = session.sendSynchronous(request()); });
  EXPECT_TRUE(silent.takeOne());
  EXPECT_TRUE(silent.takeOne());
  ns::HttpSession::cancelTransfers();
  background.join();
  ASSERT_TRUE(waited.has_value());
  EXPECT_TRUE(cancelled(*waited));
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return shown.has_value(); }));
  EXPECT_TRUE(cancelled(*shown));
  EXPECT_TRUE(cancelled(session.sendSynchronous(request())));

  ns::HttpSession::allowTransfers();
  std::optional<HttpResponse> again;
  auto task = session.dataTask(
      request(), [&](const HttpResponse& r) { again = r; }, dispatch::Queue::main());
  EXPECT_TRUE(silent.takeOne()) << "a request after the next start never went out";
  task->cancel();
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return again.has_value(); }));
}

}  // namespace
