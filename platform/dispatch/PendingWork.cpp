#include "platform/dispatch/PendingWork.h"

#include "platform/dispatch/RunLoop.h"

#include <pthread.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <type_traits>

namespace dispatch {

namespace {

struct Open {
  std::mutex mu;
  std::set<uint64_t> ids;
  uint64_t next = 1;
};

Open& open() {
  static Open* o = new Open();  // never destroyed: workers may end work during exit
  return *o;
}

}  // namespace

uint64_t PendingWork::begin() {
  Open& o = open();
  std::lock_guard<std::mutex> lk(o.mu);
  const uint64_t id = o.next++;
  o.ids.insert(id);
  return id;
}

std::shared_ptr<const uint64_t> PendingWork::beginShared() {
  return std::shared_ptr<const uint64_t>(new uint64_t(begin()), [](const uint64_t* id) {
    end(*id);
    delete id;
  });
}

void PendingWork::end(uint64_t id) {
  Open& o = open();
  std::lock_guard<std::mutex> lk(o.mu);
  o.ids.erase(id);
}

uint64_t PendingWork::mark() {
  endTurn();
  Open& o = open();
  std::lock_guard<std::mutex> lk(o.mu);
  return o.next;
}

namespace {

// A thread's token, in storage with no destructor. A thread_local with a
// destructor makes glibc record it on the heap for each thread that touches
// it, and a thread alive at the process's end (a global queue's worker, a
// transfer thread) holds that record until then: the leak checker reports
// it whenever it does not scan that thread (it skips a live thread whose id
// an ended one had). The slot is emptied at the thread's end through a
// thread key's destructor instead, which records nothing on the heap.
class TokenSlot {
 public:
  PendingWork::Token& get() {
    if (!constructed_) {
      new (bytes_) PendingWork::Token();
      constructed_ = true;
      emptyAtThreadEnd();
    }
    return *std::launder(reinterpret_cast<PendingWork::Token*>(bytes_));
  }
  void empty() {
    if (constructed_) get().reset();
  }

 private:
  static void emptyAtThreadEnd();
  alignas(PendingWork::Token) unsigned char bytes_[sizeof(PendingWork::Token)];
  bool constructed_;
};
static_assert(std::is_trivially_destructible_v<TokenSlot>);

// Zero-initialised and trivially destructible: no heap record per thread.
thread_local TokenSlot tlsCarried;
thread_local bool tlsUnopened = false;
thread_local bool tlsUnseen = false;
// The piece of work the main thread's hand-offs share until its turn ends.
thread_local TokenSlot tlsHandOff;

void emptySlots(void*) {
  tlsCarried.empty();
  tlsHandOff.empty();
}

pthread_key_t threadEndKey() {
  static const pthread_key_t key = [] {
    pthread_key_t k;
    if (pthread_key_create(&k, &emptySlots) != 0)
      std::abort();
    return k;
  }();
  return key;
}
// Made as the program starts, among the first keys, whose values sit in the
// thread's own descriptor rather than a block on the heap.
const pthread_key_t kThreadEndKeyAtStart = threadEndKey();

void TokenSlot::emptyAtThreadEnd() {
  pthread_setspecific(threadEndKey(), reinterpret_cast<void*>(1));
}

}  // namespace

bool PendingWork::pendingSince(uint64_t mark) {
  endTurn();
  Open& o = open();
  std::lock_guard<std::mutex> lk(o.mu);
  return o.ids.lower_bound(mark) != o.ids.end();
}

std::vector<uint64_t> PendingWork::openSince(uint64_t mark) {
  endTurn();
  Open& o = open();
  std::lock_guard<std::mutex> lk(o.mu);
  return std::vector<uint64_t>(o.ids.lower_bound(mark), o.ids.end());
}

bool PendingWork::anyOpen(const std::vector<uint64_t>& pieces) {
  if (pieces.empty())
    return false;
  endTurn();
  Open& o = open();
  std::lock_guard<std::mutex> lk(o.mu);
  for (uint64_t id : pieces)
    if (o.ids.count(id))
      return true;
  return false;
}

void PendingWork::endTurn() {
  tlsHandOff.empty();
}

PendingWork::Unseen::Unseen()
    : carried_(std::move(tlsCarried.get())), unopened_(tlsUnopened), unseen_(tlsUnseen) {
  tlsCarried.get() = nullptr;
  tlsUnopened = true;
  tlsUnseen = true;
}

PendingWork::Unseen::~Unseen() {
  tlsCarried.get() = std::move(carried_);
  tlsUnopened = unopened_;
  tlsUnseen = unseen_;
}

bool PendingWork::unseen() {
  return tlsUnseen;
}

PendingWork::Unopened::Unopened() : saved_(tlsUnopened) {
  tlsUnopened = true;
}

PendingWork::Unopened::~Unopened() {
  tlsUnopened = saved_;
}

PendingWork::Carry::Carry(Token token) : saved_(std::move(tlsCarried.get())) {
  tlsCarried.get() = std::move(token);
}

PendingWork::Carry::~Carry() {
  tlsCarried.get() = std::move(saved_);
}

PendingWork::Token PendingWork::handOff() {
  if (const Token& carried = tlsCarried.get())
    return carried;
  if (tlsUnopened || !RunLoop::main().isMainThread())
    return nullptr;
  Token& shared = tlsHandOff.get();
  if (!shared)
    shared = beginShared();
  return shared;
}

std::function<void()> PendingWork::held(std::function<void()> task, bool carryOn) {
  const Token& carried = tlsCarried.get();
  if (!carried || !task)
    return task;
  // The task's own captures go before the token, so the work ends last.
  if (!carryOn)
    return [token = carried, task = std::move(task)]() mutable {
      task();
      task = nullptr;
      token.reset();
    };
  return [token = carried, task = std::move(task)]() mutable {
    {
      Carry carry(token);
      task();
      task = nullptr;
    }
    token.reset();
  };
}

}  // namespace dispatch
