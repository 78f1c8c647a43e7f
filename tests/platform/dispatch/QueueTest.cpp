#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/GlobalWork.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/PendingWork.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "tests/platform/dispatch/DispatchFixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/Latch.h"

namespace dispatch {
namespace {

using namespace std::chrono_literals;

TEST_F(VirtualClockTest, MainDelayedTasksRunInDeadlineOrderWithTiesInPostingOrder) {
  std::vector<std::string> log;
  auto& mq = Queue::main();
  mq.after(seconds(2), [&] { log.push_back("b@" + std::to_string(elapsed() / 1ms)); });
  mq.after(seconds(1), [&] {
    log.push_back("a@" + std::to_string(elapsed() / 1ms));
    // Work a fired task posts to the main queue runs before later deadlines.
    onMain([&] { log.push_back("posted-by-a"); });
  });
  mq.after(seconds(1), [&] { log.push_back("a2"); });
  mq.after(seconds(3), [&] {
    log.push_back("c");
    mq.after(seconds(0.5), [&] { log.push_back("nested@" + std::to_string(elapsed() / 1ms)); });
  });

  Clock::advance(seconds(2.5));
  EXPECT_EQ(log, (std::vector<std::string>{"a@1000", "a2", "posted-by-a", "b@2000"}));
  log.clear();
  Clock::advance(seconds(0.4));
  EXPECT_EQ(log, (std::vector<std::string>{}));
  Clock::advance(seconds(0.6));
  EXPECT_EQ(log, (std::vector<std::string>{"c", "nested@3500"}));
  EXPECT_EQ(elapsed(), seconds(3.5));
  EXPECT_EQ(RunLoop::main().pendingCount(), 0u);
}

TEST_F(VirtualClockTest, DrainRunsOnlyWhatIsDue) {
  int ran = 0;
  Queue::main().after(seconds(1), [&] { ++ran; });
  onMain([&] { onMain([&] { ++ran; }); });  // a chain posted by a task
  RunLoop::main().drain();
  EXPECT_EQ(ran, 1);
  Clock::advance(seconds(1));
  EXPECT_EQ(ran, 2);
}

TEST_F(VirtualClockTest, WorkerTimedWaitWakesWhenAdvancePassesItsDeadline) {
  std::mutex mu;
  std::condition_variable cv;
  std::atomic<bool> waiting{false}, done{false};
  bool result = true;
  const auto deadline = Clock::now() + seconds(10);  // absolute: thread start time does not matter
  std::thread worker([&] {
    std::unique_lock<std::mutex> lk(mu);
    waiting = true;
    result = Clock::waitUntil(cv, lk, deadline, [] { return false; });
    done = true;
  });
  while (!waiting) std::this_thread::yield();
  Clock::advance(seconds(9));
  EXPECT_FALSE(done);
  Clock::advance(seconds(1));
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_FALSE(result);
}

TEST_F(VirtualClockTest, WorkerQueueAfterIsHandedOverWhenVirtualTimePasses) {
  auto q = Queue::serial("delayed");
  std::atomic<int> ran{0};
  q->after(seconds(1), [&] { ran += 1; });
  Queue::global().after(seconds(2), [&] { ran += 10; });
  Clock::advance(999ms);
  q->sync([] {});
  EXPECT_EQ(ran, 0);
  Clock::advance(1ms);
  q->sync([] {});  // FIFO: the delayed task was queued before this one
  EXPECT_EQ(ran, 1);
  Clock::advance(seconds(1));
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return ran == 11; }));
}

TEST_F(VirtualClockTest, SerialQueueDestroyedBeforeDeadlineDropsTask) {
  std::atomic<bool> ran{false};
  Queue::serial("short-lived")->after(seconds(1), [&] { ran = true; });
  Clock::advance(seconds(1));
  EXPECT_FALSE(ran);
}

TEST_F(DispatchTest, RealModeRunUntilSeesShortDelaysAndWorkerPosts) {
  ASSERT_TRUE(RunLoop::main().isMainThread());
  bool delayed = false, fromWorker = false;
  std::atomic<bool> serialDelayed{false};
  auto q = Queue::serial("real-delay");
  q->after(10ms, [&] { serialDelayed = true; });
  Queue::main().after(20ms, [&] { delayed = true; });
  Queue::global().async([&] {
    EXPECT_FALSE(RunLoop::main().isMainThread());
    onMain([&] {
      EXPECT_TRUE(Queue::main().isCurrent());
      fromWorker = true;
    });
  });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return delayed && fromWorker && serialDelayed; },
                                       ovtest::kFarLimit));
  EXPECT_FALSE(RunLoop::main().runUntil([] { return false; }, 10ms));
}

TEST_F(DispatchTest, SerialQueueRunsFifoOnOneThread) {
  auto q = Queue::serial("fifo");
  std::vector<int> order;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 500; ++i) {
    q->async([&, i] {
      order.push_back(i);
      threads.insert(std::this_thread::get_id());
    });
  }
  q->sync([] {});
  ASSERT_EQ(order.size(), 500u);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(order[i], i);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(q->label(), "fifo");
}

TEST_F(DispatchTest, SyncOnTheCurrentQueueRunsInline) {
  auto q = Queue::serial("reentrant");
  bool inner = false, current = false;
  q->sync([&] {
    current = q->isCurrent() && Queue::current() == q.get();
    q->sync([&] { inner = true; });
  });
  EXPECT_TRUE(inner);
  EXPECT_TRUE(current);
  EXPECT_FALSE(q->isCurrent());

  bool onMainInline = false;
  Queue::main().sync([&] { onMainInline = true; });
  EXPECT_TRUE(onMainInline);

  // A worker's sync onto the main queue waits for the main thread to pump.
  std::atomic<bool> workerDone{false};
  int value = 0;
  Queue::global().async([&] {
    Queue::main().sync([&] { value = 42; });
    workerDone = true;
  });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return workerDone.load(); }));
  EXPECT_EQ(value, 42);
}

TEST_F(DispatchTest, DestroyingSerialQueueFinishesQueuedWork) {
  std::atomic<int> count{0};
  {
    auto q = Queue::serial("closing");
    for (int i = 0; i < 100; ++i) q->async([&] { ++count; });
  }
  EXPECT_EQ(count, 100);
}

// A task that drops the last reference to its own queue: the post that
// queued it must not read the queue after its lock is released, where the
// worker (woken by the post) may already have run the task and freed the
// queue. The thread and address sanitizers report such a read; the queue's
// worker is mostly asleep here, so the post wakes it.
TEST_F(DispatchTest, AQueueItsOwnTaskDropsIsNotReadAfterThePost) {
  for (int i = 0; i < 200; ++i) {
    auto q = Queue::serial("dropped by its task");
    q->sync([] {});
    std::atomic<bool> dropped{false};
    Queue& queue = *q;
    queue.async([q = std::move(q), &dropped]() mutable {
      q.reset();
      dropped = true;
    });
    ASSERT_TRUE(ovtest::eventually([&] { return dropped.load(); })) << "round " << i;
  }
}

TEST_F(DispatchTest, ThrowingTaskLeavesQueueWorking) {
  auto q = Queue::serial("throws");
  q->async([] { throw std::runtime_error("boom"); });
  bool after = false;
  q->sync([&] { after = true; });
  EXPECT_TRUE(after);
  onMain([] { throw 7; });
  bool mainAfter = false;
  onMain([&] { mainAfter = true; });
  RunLoop::main().drain();
  EXPECT_TRUE(mainAfter);
}

TEST_F(DispatchTest, DrainReturnsDespiteSelfRepostingTask) {
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    onMain(again);
  };
  onMain(again);
  RunLoop::main().drain();
  EXPECT_EQ(runs, RunLoop::kMaxDrainPasses);
}

// A program's end drops the main queue's work unrun and lets go of what it
// holds at once: a queued task's and a timer's captures, and a task queued by
// a dropped capture's destructor (as a screen's does) with its own.
TEST_F(DispatchTest, DiscardingPendingWorkReleasesWhatTheTasksHoldWithoutRunningThem) {
  struct Held {
    explicit Held(bool* ran) : ran(ran) {}
    ~Held() {
      onMain([ran = ran] { *ran = true; });
    }
    bool* ran;
  };
  bool ran = false;
  auto queued = std::make_shared<Held>(&ran);
  auto timed = std::make_shared<int>(0);
  std::weak_ptr<Held> queuedGone = queued;
  std::weak_ptr<int> timedGone = timed;
  onMain([queued, &ran] { ran = true; });
  RunLoop::main().schedule(Clock::now() + seconds(60), [timed, &ran] { ran = true; });
  queued.reset();
  timed.reset();
  ASSERT_EQ(RunLoop::main().pendingCount(), 2u);

  RunLoop::main().discardPending();
  EXPECT_TRUE(queuedGone.expired());
  EXPECT_TRUE(timedGone.expired());
  EXPECT_EQ(RunLoop::main().pendingCount(), 0u);
  RunLoop::main().drain();
  EXPECT_FALSE(ran);
}

TEST_F(DispatchTest, GlobalQueueRunsTasksConcurrently) {
  // Two tasks that each wait for the other only finish if they overlap.
  std::atomic<int> arrived{0};
  std::atomic<int> finished{0};
  for (int i = 0; i < 2; ++i) {
    Queue::global(Queue::Priority::Low).async([&] {
      ++arrived;
      while (arrived < 2) std::this_thread::yield();
      ++finished;
    });
  }
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return finished == 2; }));
}

TEST_F(DispatchTest, WaitingForGlobalWorkCoversQueuedRunningAndFollowUpTasks) {
  std::atomic<bool> open{false};
  std::atomic<int> ended{0};
  // Follow-up work, each step posted before the one posting it ends.
  std::function<void(int)> chain = [&](int left) {
    ++ended;
    if (left > 0)
      Queue::global().async([&chain, left] { chain(left - 1); });
  };
  // More held tasks than the pool has workers, so some wait in the queue.
  const int held = Queue::kMaxGlobalThreads + 16;
  for (int i = 0; i < held; ++i) {
    Queue::global(i % 2 ? Queue::Priority::Low : Queue::Priority::Default).async([&, i] {
      while (!open)
        std::this_thread::sleep_for(1ms);
      if (i == 0)
        chain(20);
      ++ended;
    });
  }
  // Held past the bound: each call gives up after its bound, whatever it is.
  for (auto bound : {0ms, 1ms, 5ms, 30ms, 1ms, 0ms}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(waitForGlobalWork(bound));
    EXPECT_GE(std::chrono::steady_clock::now() - start, bound);
  }
  EXPECT_EQ(ended, 0);
  std::thread opener([&] {
    std::this_thread::sleep_for(20ms);
    open = true;
  });
  EXPECT_TRUE(waitForGlobalWork(ovtest::kFarLimit));
  EXPECT_EQ(ended, held + 21);
  opener.join();
  // Idle now: no wait at all.
  EXPECT_TRUE(waitForGlobalWork(0ms));
}

// A token a thread carries holds its work open through hops of worker queues
// until the task it reaches the main queue with has run; delayed work and
// what the main queue posts on do not hold it.
TEST_F(DispatchTest, CarriedWorkStaysOpenThroughWorkerHopsUntilItHasRunOnTheMainQueue) {
  const uint64_t mark = PendingWork::mark();
  auto serial = Queue::serial("carry");
  std::atomic<bool> handedToMain{false};
  bool ranOnMain = false;
  bool followUpRan = false;
  {
    PendingWork::Carry carry(PendingWork::beginShared());
    serial->async([&] {
      serial->after(1h, [] {});  // dropped with the queue
      Queue::global().async([&] {
        onMain([&] {
          ranOnMain = true;
          onMain([&] { followUpRan = true; });
          Queue::main().after(1h, [] {});
        });
        handedToMain = true;
      });
    });
  }
  EXPECT_TRUE(PendingWork::pendingSince(mark));
  while (!handedToMain)
    std::this_thread::sleep_for(1ms);
  serial->sync([] {});
  EXPECT_TRUE(waitForGlobalWork(ovtest::kFarLimit));
  // Only the main queue's task holds it now.
  EXPECT_TRUE(PendingWork::pendingSince(mark));
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return ranOnMain; }));
  EXPECT_FALSE(PendingWork::pendingSince(mark));
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return followUpRan; }));
}

// What the main thread hands to a worker queue (a tap's login, a reply's
// load of stored records) is open until the answer it hands back has run on
// the main queue, on a global queue as on a serial one.
TEST_F(DispatchTest, WorkTheMainThreadHandsToAWorkerStaysOpenUntilItsAnswerHasRun) {
  auto serial = Queue::serial("handed");
  for (Queue* queue : {&Queue::global(), serial.get()}) {
    SCOPED_TRACE(queue->label());
    const uint64_t mark = PendingWork::mark();
    ovtest::Latch hold;
    std::atomic<bool> handedBack{false};
    bool answered = false;
    queue->async([&] {
      hold.wait();
      onMain([&] { answered = true; });
      handedBack = true;
    });
    EXPECT_TRUE(PendingWork::pendingSince(mark));
    hold.release();
    ASSERT_TRUE(ovtest::eventually([&] { return handedBack.load(); }));
    // The worker may be done: the answer, not yet run, holds the work.
    EXPECT_TRUE(PendingWork::pendingSince(mark));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return answered; }));
    EXPECT_TRUE(ovtest::eventually([&] { return !PendingWork::pendingSince(mark); }));
  }
}

// On the virtual clock the thread that moves time, here the main thread,
// hands delayed work to the queues: a delayed task or a timer's firing is
// nobody's command, so it opens no work.
TEST_F(VirtualClockTest, DelayedWorkHandedOverOnTheMainThreadOpensNone) {
  auto serial = Queue::serial("delayed");
  const uint64_t mark = PendingWork::mark();
  ovtest::Latch hold;
  std::atomic<int> ran{0};
  Queue::global().after(seconds(1), [&] {
    hold.wait();
    ++ran;
  });
  serial->after(seconds(1), [&] {
    hold.wait();
    ++ran;
  });
  auto timer = Timer::scheduledOn(serial, seconds(1), false, [&](Timer&) { ++ran; });
  // The main queue's own delayed work and timers hand work on to the queues.
  auto handOn = [&] {
    Queue::global().async([&] {
      hold.wait();
      ++ran;
    });
    serial->async([&] {
      hold.wait();
      ++ran;
    });
  };
  Queue::main().after(seconds(1), handOn);
  RunLoop::main().schedule(Clock::now() + seconds(1), handOn);
  auto mainTimer = Timer::scheduled(seconds(1), false, [&](Timer&) { handOn(); });
  Clock::advance(seconds(1));
  EXPECT_FALSE(PendingWork::pendingSince(mark));
  hold.release();
  EXPECT_TRUE(ovtest::eventually([&] { return ran.load() == 9; }));
  // What a main-queue task hands on is open until it has run.
  const uint64_t later = PendingWork::mark();
  ovtest::Latch second;
  RunLoop::main().post([&] { Queue::global().async([&] { second.wait(); }); });
  RunLoop::main().drain();
  EXPECT_TRUE(PendingWork::pendingSince(later));
  second.release();
  EXPECT_TRUE(ovtest::eventually([&] { return !PendingWork::pendingSince(later); }));
}

// Work handed off under Unseen (an upload no screen shows) opens nothing and
// carries nothing on, even from a thread that carries work; Carry still holds
// the work it was given, and so do the hand-offs of a main-queue task, which
// share one piece that ends when the last of them has run.
TEST_F(DispatchTest, UnseenWorkOpensNothingAndAMainTasksHandOffsShareOnePiece) {
  auto serial = Queue::serial("unseen");
  ovtest::Latch hold;
  std::atomic<int> ran{0};
  auto held = [&] {
    hold.wait();
    ++ran;
  };
  {
    const uint64_t mark = PendingWork::mark();
    std::vector<uint64_t> carried;
    {
      PendingWork::Carry carry(PendingWork::beginShared());
      carried = PendingWork::openSince(mark);
      {
        PendingWork::Unseen unseen;
        EXPECT_TRUE(PendingWork::unseen());
        serial->async(held);
        Queue::global().async(held);
      }
      EXPECT_FALSE(PendingWork::unseen());
      // The carried piece is open while the thread carries it, and only it.
      EXPECT_EQ(PendingWork::openSince(mark), carried);
      ASSERT_EQ(carried.size(), 1u);
    }
    // The thread no longer carries it, and the held tasks took no copy of it.
    EXPECT_FALSE(PendingWork::anyOpen(carried));
  }
  {
    const uint64_t mark = PendingWork::mark();
    PendingWork::Unseen unseen;
    serial->async(held);
    EXPECT_FALSE(PendingWork::pendingSince(mark));
  }
  const uint64_t mark = PendingWork::mark();
  RunLoop::main().post([&] {
    serial->async(held);
    Queue::global().async(held);
    serial->async(held);
  });
  RunLoop::main().drain();
  const std::vector<uint64_t> shared = PendingWork::openSince(mark);
  EXPECT_EQ(shared.size(), 1u);
  EXPECT_TRUE(PendingWork::anyOpen(shared));
  hold.release();
  EXPECT_TRUE(ovtest::eventually([&] { return ran.load() == 6; }));
  EXPECT_TRUE(ovtest::eventually([&] { return !PendingWork::anyOpen(shared); }));
  EXPECT_FALSE(PendingWork::anyOpen({}));
}

// A thread that ends while it still carries work (its Carry never undone)
// lets go of it as it ends, as a thread_local token would.
TEST_F(DispatchTest, AThreadThatEndsCarryingWorkLetsGoOfIt) {
  const uint64_t mark = PendingWork::mark();
  std::thread([] {
    alignas(PendingWork::Carry) unsigned char kept[sizeof(PendingWork::Carry)];
    new (kept) PendingWork::Carry(PendingWork::beginShared());  // never destroyed
    EXPECT_TRUE(PendingWork::pendingSince(PendingWork::mark() - 1));
  }).join();
  EXPECT_FALSE(PendingWork::pendingSince(mark));
}

// Finishing the global queues is for the process's end, so it runs in a
// process of its own (the test binary run again up to this test).
class GlobalWorkAtExitTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(GlobalWorkAtExitTest, WorkInFlightEndsAndNewWorkIsDropped) {
  EXPECT_EXIT(
      {
        std::atomic<bool> open{false};
        std::atomic<int> ended{0};
        std::mutex mu;
        std::set<pid_t> workers;
        for (int i = 0; i < 10; ++i) {
          Queue::global().async([&] {
            {
              std::lock_guard<std::mutex> lk(mu);
              workers.insert(static_cast<pid_t>(::syscall(SYS_gettid)));
            }
            while (!open)
              std::this_thread::sleep_for(1ms);
            ++ended;
          });
        }
        std::thread([&] {
          std::this_thread::sleep_for(30ms);
          open = true;
        }).detach();
        const bool finished = finishGlobalWork(ovtest::kFarLimit);
        // The workers have been joined: none outlives the process's end (an
        // ended thread may stay listed a moment after its join).
        const auto listed = [&] {
          std::lock_guard<std::mutex> lk(mu);
          for (pid_t tid : workers)
            if (::access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0)
              return true;
          return false;
        };
        const auto until = std::chrono::steady_clock::now() + ovtest::kFarLimit;
        while (listed() && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(5ms);
        const bool workersGone = !listed();
        // From now on nothing new runs, directly posted, delayed or as an
        // operation; what was dropped leaves no work open.
        const uint64_t mark = PendingWork::mark();
        std::atomic<int> late{0};
        OperationQueue operations("late");
        for (int i = 0; i < 5; ++i) {
          Queue::global().async([&] { ++late; });
          Queue::global(Queue::Priority::Background).after(Clock::Duration(0), [&] { ++late; });
          operations.addOperationWithBlock([&] { ++late; });
        }
        std::this_thread::sleep_for(50ms);
        std::fprintf(stderr, "finished=%d ended=%d late=%d open=%d workersGone=%d\n", finished,
                     ended.load(), late.load(), PendingWork::pendingSince(mark), workersGone);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "finished=1 ended=10 late=0 open=0 workersGone=1");
}

// A global worker's thread end (its thread_local objects' destructors, which
// glibc records on the heap) is held until the process's end returns, or
// kHeldThreadEnd has passed.
std::atomic<bool> gEndReturned{false};
std::atomic<int> gThreadStarts{0}, gThreadEnds{0};
constexpr auto kHeldThreadEnd = 500ms;
struct HeldThreadEnd {
  HeldThreadEnd() { ++gThreadStarts; }
  ~HeldThreadEnd() {
    const auto until = std::chrono::steady_clock::now() + kHeldThreadEnd;
    while (!gEndReturned && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(1ms);
    ++gThreadEnds;
  }
  void touch() {}
};

// The process's end returns once the workers' threads have ended whole:
// what comes after it (the statics' destruction, the leak checker's scan of
// the threads) meets no worker still running its thread's end.
TEST_F(GlobalWorkAtExitTest, WorkersThreadEndsHaveRunWhenTheEndReturns) {
  EXPECT_EXIT(
      {
        for (int i = 0; i < 3; ++i) {
          Queue::global().async([] {
            static thread_local HeldThreadEnd end;
            end.touch();
            std::this_thread::sleep_for(10ms);  // most on a worker of their own
          });
        }
        const bool finished = finishGlobalWork(ovtest::kFarLimit);
        const int ended = gThreadEnds;
        gEndReturned = true;
        std::fprintf(stderr, "finished=%d all ended=%d\n", finished,
                     ended > 0 && ended == gThreadStarts);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "finished=1 all ended=1");
}

TEST_F(GlobalWorkAtExitTest, WorkThatDoesNotEndIsReportedAfterTheBound) {
  EXPECT_EXIT(
      {
        Queue::global().async([] {
          for (;;)
            std::this_thread::sleep_for(1s);
        });
        int finished = 0;
        for (auto bound : {0ms, 1ms, 20ms, 1ms, 50ms})
          finished += finishGlobalWork(bound);
        std::fprintf(stderr, "finished=%d\n", finished);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "1 task\\(s\\) on the global queues did not end in time at exit\n(.|\n)*finished=0");
}

// Serial queues end at the process's end too, the never-destroyed ones
// included: what they hold runs, their workers are joined, and later work
// (posted, or a sync) is dropped rather than waited for.
TEST_F(GlobalWorkAtExitTest, SerialQueuesRunWhatTheyHoldAndTheirWorkersEnd) {
  EXPECT_EXIT(
      {
        static auto* kept = new std::shared_ptr<Queue>(Queue::serial("kept"));
        auto gone = Queue::serial("gone");
        std::atomic<pid_t> tid{0};
        std::atomic<int> ran{0};
        (*kept)->async([&] {
          tid = static_cast<pid_t>(::syscall(SYS_gettid));
          std::this_thread::sleep_for(30ms);
          ++ran;
        });
        // Global work handing on to a serial queue is finished first.
        Queue::global().async([&] { (*kept)->async([&] { ++ran; }); });
        // A queue destroyed by its own task leaves its worker to end alone.
        Queue& goneQueue = *gone;
        goneQueue.async([q = std::move(gone)]() mutable { q.reset(); });
        const bool finished = finishGlobalWork(ovtest::kFarLimit);
        (*kept)->async([&] { ++ran; });
        (*kept)->sync([&] { ++ran; });
        auto late = Queue::serial("late");
        late->async([&] { ++ran; });
        late.reset();
        // The worker was joined, but the kernel may list its ended thread a
        // moment longer: wait, in real time, for the entry to go.
        const std::string task = "/proc/self/task/" + std::to_string(tid);
        const bool alive = !ovtest::eventually([&] { return ::access(task.c_str(), F_OK) != 0; },
                                               ovtest::kFarLimit);
        std::fprintf(stderr, "finished=%d ran=%d alive=%d\n", finished, ran.load(), alive);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "finished=1 ran=2 alive=0");
}

TEST_F(GlobalWorkAtExitTest, ASerialQueueThatDoesNotEndIsReportedAfterTheBound) {
  EXPECT_EXIT(
      {
        static auto* stuck = new std::shared_ptr<Queue>(Queue::serial("stuck"));
        (*stuck)->async([] {
          for (;;)
            std::this_thread::sleep_for(1s);
        });
        const bool finished = finishGlobalWork(50ms);
        std::fprintf(stderr, "finished=%d\n", finished);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "serial queue 'stuck' did not end in time at exit\n(.|\n)*finished=0");
}

}  // namespace
}  // namespace dispatch
