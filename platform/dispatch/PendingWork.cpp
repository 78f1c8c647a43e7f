#include "platform/dispatch/PendingWork.h"

#include "platform/dispatch/RunLoop.h"

#include <mutex>
#include <set>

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
thread_local PendingWork::Token tlsCarried;
thread_local bool tlsUnopened = false;
thread_local bool tlsUnseen = false;
// The piece of work the main thread's hand-offs share until its turn ends.
thread_local PendingWork::Token tlsHandOff;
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
  if (tlsHandOff)
    tlsHandOff.reset();
}

PendingWork::Unseen::Unseen()
    : carried_(std::move(tlsCarried)), unopened_(tlsUnopened), unseen_(tlsUnseen) {
  tlsCarried = nullptr;
  tlsUnopened = true;
  tlsUnseen = true;
}

PendingWork::Unseen::~Unseen() {
  tlsCarried = std::move(carried_);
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

PendingWork::Carry::Carry(Token token) : saved_(std::move(tlsCarried)) {
  tlsCarried = std::move(token);
}

PendingWork::Carry::~Carry() {
  tlsCarried = std::move(saved_);
}

PendingWork::Token PendingWork::handOff() {
  if (tlsCarried)
    return tlsCarried;
  if (tlsUnopened || !RunLoop::main().isMainThread())
    return nullptr;
  if (!tlsHandOff)
    tlsHandOff = beginShared();
  return tlsHandOff;
}

std::function<void()> PendingWork::held(std::function<void()> task, bool carryOn) {
  if (!tlsCarried || !task)
    return task;
  // The task's own captures go before the token, so the work ends last.
  if (!carryOn)
    return [token = tlsCarried, task = std::move(task)]() mutable {
      task();
      task = nullptr;
      token.reset();
    };
  return [token = tlsCarried, task = std::move(task)]() mutable {
    {
      Carry carry(token);
      task();
      task = nullptr;
    }
    token.reset();
  };
}

}  // namespace dispatch
