// Which thread is the main thread: the one claimed, or before any claim the
// process's initial thread, never a thread because it asked first.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/dispatch/GlobalWork.h"
#include "platform/dispatch/PendingWork.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "tests/platform/dispatch/DispatchFixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/Latch.h"

namespace dispatch {
namespace {

using namespace std::chrono_literals;

// Each test starts unclaimed, as a program does before its claim, on the
// process's initial thread (the one the tests run on), and ends with that
// thread claimed again.
class MainThreadTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    RunLoop::main().forgetClaimForTesting();
  }
  void TearDown() override {
    RunLoop::main().claimMainThread();
    DispatchTest::TearDown();
  }
};

// A thread held at a latch, let go and joined when the scope ends, also when
// a check ends the test early.
class JoinedAtEnd {
 public:
  JoinedAtEnd(std::thread& thread, ovtest::Latch& latch) : thread_(thread), latch_(latch) {}
  ~JoinedAtEnd() {
    latch_.release();
    thread_.join();
  }
  JoinedAtEnd(const JoinedAtEnd&) = delete;
  JoinedAtEnd& operator=(const JoinedAtEnd&) = delete;

 private:
  std::thread& thread_;
  ovtest::Latch& latch_;
};

// A worker that asks before the main thread has done anything (a transfer's
// completion as the app launches) is not the main thread, and the work it
// hands on opens nothing that only a turn of the main loop would end.
TEST_F(MainThreadTest, AThreadAskingFirstDoesNotBecomeTheMainThread) {
  const uint64_t mark = PendingWork::mark();
  std::atomic<bool> asked{false}, main{true}, mainQueueCurrent{true}, current{true};
  std::atomic<bool> handedOn{false};
  ovtest::Latch checked;
  // Kept alive, as a transfer thread is, until the main thread has looked.
  std::thread worker([&] {
    main = RunLoop::main().isMainThread();
    mainQueueCurrent = Queue::main().isCurrent();
    current = Queue::current() != nullptr;
    Queue::global().async([&] { handedOn = true; });
    asked = true;
    checked.wait();
  });
  const JoinedAtEnd joined(worker, checked);
  // Waited for without pumping the loop, which would claim this thread.
  ASSERT_TRUE(ovtest::eventually([&] { return asked.load(); }, ovtest::kFarLimit));
  ASSERT_TRUE(waitForGlobalWork(ovtest::kFarLimit));
  EXPECT_TRUE(handedOn);
  EXPECT_FALSE(main);
  EXPECT_FALSE(mainQueueCurrent);
  EXPECT_FALSE(current);
  EXPECT_FALSE(PendingWork::pendingSince(mark)) << "the worker's hand-off opened work";
  EXPECT_TRUE(RunLoop::main().isMainThread());
  EXPECT_EQ(Queue::current(), &Queue::main());
}

bool mainOnANewThread() {
  std::atomic<bool> answer{true};
  std::thread([&] { answer = RunLoop::main().isMainThread(); }).join();
  return answer;
}

TEST_F(MainThreadTest, AClaimOrAPumpMovesTheMainThreadToTheThreadThatMadeIt) {
  struct Case {
    std::string what;
    std::function<void()> onOtherThread;
  };
  const Case cases[] = {
      {"a claim", [] { RunLoop::main().claimMainThread(); }},
      {"a drain", [] { RunLoop::main().drain(); }},
      {"a runUntil", [] { RunLoop::main().runUntil([] { return true; }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunLoop::main().claimMainThread();
    std::atomic<bool> claimed{false}, mainThere{false}, mainHere{true};
    ovtest::Latch looked;
    std::thread other([&] {
      c.onOtherThread();
      mainThere = RunLoop::main().isMainThread();
      claimed = true;
      looked.wait();
    });
    {
      const JoinedAtEnd joined(other, looked);
      ASSERT_TRUE(ovtest::eventually([&] { return claimed.load(); }, ovtest::kFarLimit));
      mainHere = RunLoop::main().isMainThread();
    }
    EXPECT_TRUE(mainThere);
    EXPECT_FALSE(mainHere);
    // The claim ended with its thread: a thread made since, which may have
    // the ended one's id, is not the main thread; the initial thread is again.
    EXPECT_FALSE(mainOnANewThread());
    EXPECT_TRUE(RunLoop::main().isMainThread());
  }
}

}  // namespace
}  // namespace dispatch
