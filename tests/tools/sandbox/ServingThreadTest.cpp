#include "tools/sandbox/ServingThread.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/support/Eventually.h"

namespace {

// A server started and stopped with no request between them ends every
// time, as every fixture that serves does when its test sends nothing.
TEST(ServingThreadTest, AServerStoppedBeforeAnyRequestEndsEveryTime) {
  for (int round = 0; round < 100; ++round) {
    httplib::Server server;
    ASSERT_GT(server.bind_to_any_port("127.0.0.1"), 0);
    sandbox::ServingThread serving;
    ASSERT_TRUE(serving.start(server, ovtest::kFarLimit)) << "round " << round;
  }
}

// A server whose socket was never bound ends its loop by itself, perhaps
// before it ran: the stop that follows does not wait for it for ever.
TEST(ServingThreadTest, AServerWithoutASocketStillStops) {
  for (int round = 0; round < 20; ++round) {
    httplib::Server server;
    sandbox::ServingThread serving;
    serving.start(server, std::chrono::milliseconds(round % 4));
    serving.stop();
  }
}

}  // namespace
