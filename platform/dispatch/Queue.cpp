#include "platform/dispatch/Queue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/DelayedTasks.h"
#include "platform/dispatch/GlobalWork.h"
#include "platform/dispatch/HandOver.h"
#include "platform/dispatch/PendingWork.h"
#include "platform/dispatch/RunLoop.h"

namespace dispatch {

namespace {

thread_local Queue* tlsCurrent = nullptr;

// Runs `t` as work of `q`; a throwing task is reported, not propagated.
void runOn(Queue* q, const std::string& label, Task& t) {
  Queue* saved = tlsCurrent;
  tlsCurrent = q;
  try {
    t();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "task on queue '%s' threw: %s\n", label.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "task on queue '%s' threw an unknown exception\n", label.c_str());
  }
  tlsCurrent = saved;
}
void runOn(Queue* q, Task& t) { runOn(q, q->label(), t); }

// A worker queue's task and the piece of work it carries while it runs
// (PendingWork::handOff()).
struct Carried {
  Task t;
  PendingWork::Token token;
};

// Runs `c` carrying its token; the task's captures go before the token, so
// the work ends last.
void runCarried(Queue* q, const std::string& label, Carried& c) {
  if (!c.token) {
    runOn(q, label, c.t);
    c.t = nullptr;
    return;
  }
  PendingWork::Carry carry(std::move(c.token));
  runOn(q, label, c.t);
  c.t = nullptr;
}

// Posts `t` through `post` and blocks until it has run, or until the queue
// dropped it unrun (a serial queue closed at the process's end).
template <class Post>
void postAndWait(Post post, Task t) {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  // Released once the task has run, or when it is destroyed unrun.
  std::shared_ptr<void> signal(nullptr, [&](void*) {
    std::lock_guard<std::mutex> lk(mu);
    done = true;
    cv.notify_all();
  });
  post([&t, signal = std::move(signal)]() mutable {
    t();
    signal.reset();
  });
  std::unique_lock<std::mutex> lk(mu);
  cv.wait(lk, [&] { return done; });
}

// sync() of a queue with its own thread(s): runs inline when already on the
// queue, else posts through async() and waits.
void runOrWait(Queue* q, Task t) {
  if (q->isCurrent()) {
    runOn(q, t);
    return;
  }
  // The caller waits for the task itself: it opens no work of its own.
  PendingWork::Unopened unopened;
  postAndWait([q](Task w) { q->async(std::move(w)); }, std::move(t));
}

class MainQueue final : public Queue {
 public:
  void async(Task t) override {
    RunLoop::main().post([this, t = std::move(t)]() mutable { runOn(this, t); });
  }
  void sync(Task t) override { runOrWait(this, std::move(t)); }
  void after(Clock::Duration d, Task t) override {
    RunLoop::main().schedule(Clock::now() + d,
                             [this, t = std::move(t)]() mutable { runOn(this, t); });
  }
  bool isCurrent() const override { return RunLoop::main().isMainThread(); }
  const std::string& label() const override { return label_; }

 private:
  std::string label_ = "main";
};

// One pool of worker threads behind the global queues.
class GlobalPool {
 public:
  static GlobalPool& shared() {
    static GlobalPool* p = new GlobalPool();  // leaked: workers outlive statics
    return *p;
  }

  void push(Queue* q, int priority, Carried c) {
    std::unique_lock<std::mutex> lk(mu_);
    if (closed_) {
      lk.unlock();
      c = {};  // dropped outside the lock: its captures may post work
      return;
    }
    queues_[priority].push_back(Item{q, std::move(c)});
    ++queued_;
    // Every queued item needs an idle worker to pick it up; grow otherwise.
    if (queued_ > idle_ && threads_ < Queue::kMaxGlobalThreads) {
      ++threads_;
      ++idle_;
      workers_.emplace_back([this] { work(); });
    }
    cv_.notify_one();
  }

  // Waits until nothing is queued or running; false after `bound`.
  bool waitIdle(std::chrono::milliseconds bound, int* unfinished = nullptr) {
    std::unique_lock<std::mutex> lk(mu_);
    const bool idle = idleCv_.wait_for(lk, bound, [this] { return idleNow(); });
    if (unfinished)
      *unfinished = queued_ + (threads_ - idle_);
    return idle;
  }

  // New work is dropped from now on; each worker ends once nothing is queued.
  void close() {
    std::lock_guard<std::mutex> lk(mu_);
    closed_ = true;
    cv_.notify_all();
  }

  // After close() and an idle wait: joins the workers, which have ended or
  // are ending, so none of them outlives the process with what its thread
  // keeps (its thread_local storage).
  void joinWorkers() {
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> lk(mu_);
      workers.swap(workers_);
    }
    for (auto& t : workers)
      t.join();
  }

 private:
  struct Item {
    Queue* q;
    Carried c;
  };

  void work() {
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
      Item item;
      bool found = false;
      for (auto& dq : queues_) {
        if (!dq.empty()) {
          item = std::move(dq.front());
          dq.pop_front();
          --queued_;
          found = true;
          break;
        }
      }
      if (!found) {
        if (closed_) {
          --idle_;
          --threads_;
          return;
        }
        cv_.wait(lk);
        continue;
      }
      --idle_;
      lk.unlock();
      runCarried(item.q, item.q->label(), item.c);  // releases captures before going idle
      lk.lock();
      ++idle_;
      if (idleNow())
        idleCv_.notify_all();
    }
  }

  bool idleNow() const { return queued_ == 0 && idle_ == threads_; }

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable idleCv_;  // the pool became idle
  bool closed_ = false;
  std::deque<Item> queues_[4];
  std::vector<std::thread> workers_;
  int threads_ = 0;
  int idle_ = 0;
  int queued_ = 0;
};

class GlobalQueue final : public Queue {
 public:
  GlobalQueue(int priority, std::string label) : priority_(priority), label_(std::move(label)) {}
  void async(Task t) override {
    PendingWork::Token token = PendingWork::handOff();
    GlobalPool::shared().push(this, priority_, Carried{std::move(t), std::move(token)});
  }
  void sync(Task t) override { runOn(this, t); }
  void after(Clock::Duration d, Task t) override {
    DelayedTasks::shared().schedule(Clock::now() + d, [this, t = std::move(t)]() mutable {
      auto handOver = std::make_shared<HandOver>();
      async([t = std::move(t), handOver] { t(); });
    });
  }
  bool isCurrent() const override { return tlsCurrent == this; }
  const std::string& label() const override { return label_; }

 private:
  int priority_;
  std::string label_;
};

class SerialQueue final : public Queue {
 public:
  // Worker state shared with the thread and with pending delayed hand-offs.
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    ~State();
    std::deque<Carried> tasks;
    bool closing = false;
    bool sleeping = false;  // the worker waits on cv
    bool ended = false;     // the worker's loop has returned (cv is notified)
    // Cleared when the queue object goes away; read before each task.
    std::atomic<Queue*> owner{nullptr};
    std::string label;
    // The worker: joined by the queue's destructor or at the process's end,
    // whichever comes first; left to end on its own when the queue is
    // destroyed by its own task.
    std::mutex threadMu;
    std::thread thread;
  };

  explicit SerialQueue(std::string label) : state_(std::make_shared<State>()) {
    state_->owner = this;
    state_->label = std::move(label);
    {
      std::lock_guard<std::mutex> lk(state_->threadMu);
      state_->thread = std::thread([s = state_] { work(s); });
    }
    add(state_);
  }

  ~SerialQueue() override {
    {
      std::lock_guard<std::mutex> lk(state_->mu);
      state_->owner = nullptr;
    }
    close(*state_);
    joinOrLeave(*state_);
  }

  // The process's end: closes every serial queue (and those made from now
  // on), waits up to `bound` for their workers to run what they hold, and
  // joins those that ended. Returns how many did not end in time.
  static int finishAll(std::chrono::milliseconds bound);

  void async(Task t) override {
    PendingWork::Token token = PendingWork::handOff();
    enqueue(state_, Carried{std::move(t), std::move(token)});
  }
  void sync(Task t) override { runOrWait(this, std::move(t)); }
  void after(Clock::Duration d, Task t) override {
    // Held weakly: a queue destroyed before the deadline drops the task.
    std::weak_ptr<State> weak = state_;
    DelayedTasks::shared().schedule(Clock::now() + d, [weak, t = std::move(t)]() mutable {
      auto handOver = std::make_shared<HandOver>();
      if (auto s = weak.lock()) enqueue(s, Carried{[t = std::move(t), handOver] { t(); }, nullptr});
    });
  }
  bool isCurrent() const override { return tlsCurrent == this; }
  const std::string& label() const override { return state_->label; }

 private:
  // Every serial queue's state, for finishAll(); an entry leaves with its state.
  struct Registry {
    std::mutex mu;
    std::unordered_map<State*, std::weak_ptr<State>> states;
    bool finishing = false;
  };
  static Registry& registry() {
    static auto* r = new Registry();  // leaked: states may go after the statics
    return *r;
  }
  static void add(const std::shared_ptr<State>& s) {
    Registry& r = registry();
    bool finishing;
    {
      std::lock_guard<std::mutex> lk(r.mu);
      r.states.emplace(s.get(), s);
      finishing = r.finishing;
    }
    if (finishing)
      close(*s);
  }

  // New work is dropped from now on; the worker ends after what it holds.
  static void close(State& s) {
    std::lock_guard<std::mutex> lk(s.mu);
    s.closing = true;
    s.cv.notify_all();
  }

  static void joinOrLeave(State& s) {
    std::lock_guard<std::mutex> lk(s.threadMu);
    if (!s.thread.joinable())
      return;
    if (s.thread.get_id() == std::this_thread::get_id())
      s.thread.detach();  // destroyed by its own task: the loop ends by itself
    else
      s.thread.join();
  }

  // Wakes the worker only when it sleeps, and after the lock is released,
  // so it does not wake up to block on the lock still held here. `s` may be
  // the queue's own member: once the lock is released, the task just queued
  // may run and drop the last reference to its queue (a wake-up that is not
  // ours, the close at the process's end), so the wake-up goes through a
  // copy taken under the lock.
  static void enqueue(const std::shared_ptr<State>& s, Carried c) {
    std::shared_ptr<State> wake;
    {
      std::unique_lock<std::mutex> lk(s->mu);
      if (s->closing) {
        lk.unlock();
        c = {};  // dropped outside the lock: its captures may post work
        return;
      }
      s->tasks.push_back(std::move(c));
      if (s->sleeping) {
        s->sleeping = false;
        wake = s;
      }
    }
    if (wake) wake->cv.notify_one();
  }

  // Takes every queued task at once and runs them in order without the lock,
  // so posting does not contend with the worker task by task.
  static void work(std::shared_ptr<State> s) {
    runTasks(s);
    std::lock_guard<std::mutex> lk(s->mu);
    s->ended = true;
    s->cv.notify_all();
  }
  static void runTasks(const std::shared_ptr<State>& s) {
    std::deque<Carried> batch;
    std::unique_lock<std::mutex> lk(s->mu);
    for (;;) {
      if (s->tasks.empty()) {
        if (s->closing) return;
        s->sleeping = true;
        s->cv.wait(lk);
        s->sleeping = false;
        continue;
      }
      batch.swap(s->tasks);
      lk.unlock();
      while (!batch.empty()) {
        // Releases the task's captures before the next runs.
        runCarried(s->owner.load(std::memory_order_acquire), s->label, batch.front());
        batch.pop_front();
      }
      lk.lock();
    }
  }

  std::shared_ptr<State> state_;
};

SerialQueue::State::~State() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lk(r.mu);
  r.states.erase(this);
}

int SerialQueue::finishAll(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::vector<std::shared_ptr<State>> live;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.mu);
    r.finishing = true;
    for (auto& entry : r.states)
      if (auto s = entry.second.lock()) live.push_back(std::move(s));
  }
  for (auto& s : live)
    close(*s);
  int unfinished = 0;
  for (auto& s : live) {
    bool ended;
    {
      std::unique_lock<std::mutex> lk(s->mu);
      ended = s->cv.wait_until(lk, deadline, [&] { return s->ended; });
    }
    if (!ended) {
      std::fprintf(stderr, "serial queue '%s' did not end in time at exit\n", s->label.c_str());
      ++unfinished;
      continue;
    }
    // Its loop has returned: the join waits only for the thread's own end.
    joinOrLeave(*s);
  }
  live.clear();  // a state released here leaves the registry outside its lock
  return unfinished;
}

}  // namespace

Queue& Queue::main() {
  static MainQueue* q = new MainQueue();
  return *q;
}

Queue& Queue::global(Priority p) {
  static GlobalQueue* queues[4] = {
      new GlobalQueue(0, "global.high"), new GlobalQueue(1, "global.default"),
      new GlobalQueue(2, "global.low"), new GlobalQueue(3, "global.background")};
  return *queues[static_cast<int>(p)];
}

std::shared_ptr<Queue> Queue::serial(const std::string& label) {
  return std::make_shared<SerialQueue>(label);
}

bool waitForGlobalWork(std::chrono::milliseconds bound) {
  return GlobalPool::shared().waitIdle(bound);
}

bool finishGlobalWork(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  GlobalPool& pool = GlobalPool::shared();
  pool.close();
  int unfinished = 0;
  bool finished = pool.waitIdle(bound, &unfinished);
  if (!finished)
    std::fprintf(stderr, "%d task(s) on the global queues did not end in time at exit\n",
                 unfinished);
  else
    pool.joinWorkers();  // idle and closed: each has left its loop or is leaving it
  // Then the serial queues, within what is left of the bound, so what the
  // global work handed them still runs.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (SerialQueue::finishAll(std::max(left, std::chrono::milliseconds(0))) != 0)
    finished = false;
  return finished;
}

Queue* Queue::current() {
  if (tlsCurrent) return tlsCurrent;
  if (RunLoop::main().isMainThread()) return &main();
  return nullptr;
}

}  // namespace dispatch
