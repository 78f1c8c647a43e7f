// The decode budget and the claims decodes take from it.
#include "platform/uikit/ImageDecodeBudget.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <mutex>
#include <string>

#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/ImageCodecs.h"

namespace ui::detail {

namespace {
constexpr std::chrono::milliseconds kStopPoll{5};

// The decode budget, the small claims' reserve, and the larger claims
// waiting, served in the order they came so that a large decode is not
// passed over for ever. Never destroyed: a walked-away decode may give its
// share back while the process ends.
struct Budget {
  std::mutex mu;
  std::condition_variable cv;
  uint64_t limit = kDefaultDecodeBudget;
  uint64_t inUse = 0;         // of the budget
  uint64_t reserveInUse = 0;  // of the small claims' reserve
  struct Waiting {
    uint64_t ticket = 0;
    uint64_t bytes = 0;
  };
  std::list<Waiting> waiting;
  uint64_t nextTicket = 0;

  // What one claim of `bytes` for a picture of `pixels` may take: the
  // budget, or up to twice it alone for a picture a camera makes.
  bool mayTake(uint64_t bytes, uint64_t pixels) const {
    return bytes <= limit || (pixels <= kLoneDecodePixels && bytes <= kLoneDecodeShare * limit);
  }
  // The bytes the first claim in line waits for (the whole budget when it
  // waits to be alone: small claims then leave it all to it).
  uint64_t firstInLineNeeds() const {
    if (waiting.empty())
      return 0;
    return waiting.front().bytes <= limit ? waiting.front().bytes : limit;
  }
};
Budget& budget() {
  static auto* b = new Budget;
  return *b;
}

// Large blocks come from the system and go back to it when freed, rather
// than stay in the heap of the thread that freed them: decodes run on many
// threads, one picture after another of different sizes, and glibc's
// moving threshold would keep each thread's largest block for later.
void largeBlocksGoBackWhenFreed() {
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, static_cast<int>(kDecodeMmapThreshold)); });
}

// Bytes in MiB for a message: whole, or to a tenth.
std::string mib(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1 << 20));
  std::string s = text;
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0)
    s.resize(s.size() - 2);
  return s;
}

void refuseOverBudget(uint64_t bytes, uint64_t limit, DecodedPicture& out) {
  out.overBudget = true;
  out.failure = "The image needs " + mib(bytes) + " MiB to decode, more than the " + mib(limit) +
                " MiB decode budget";
}
}  // namespace

void setDecodeBudget(uint64_t bytes) {
  {
    std::lock_guard lk(budget().mu);
    budget().limit = bytes;
  }
  budget().cv.notify_all();
}

uint64_t decodeBudget() {
  std::lock_guard lk(budget().mu);
  return budget().limit;
}

uint64_t decodeBudgetInUse() {
  std::lock_guard lk(budget().mu);
  return budget().inUse + budget().reserveInUse;
}

bool BudgetClaim::take(uint64_t bytes,
                       const std::atomic<bool>* stop,
                       DecodedPicture& out,
                       uint64_t picturePixels) {
  largeBlocksGoBackWhenFreed();
  Budget& b = budget();
  const bool onMain = dispatch::RunLoop::main().isMainThread();
  std::unique_lock lk(b.mu);
  if (!b.mayTake(bytes, picturePixels)) {
    refuseOverBudget(bytes, b.limit, out);
    return false;
  }
  auto grant = [&](bool fromReserve) {
    (fromReserve ? b.reserveInUse : b.inUse) += bytes;
    taken_ = bytes;
    fromReserve_ = fromReserve;
    return true;
  };
  if (bytes <= kSmallClaimBytes) {
    // A small claim never queues behind large ones: it takes what the first
    // in line does not wait for, else the reserve; the main thread's is
    // granted at once.
    while (true) {
      if (b.inUse + bytes + b.firstInLineNeeds() <= b.limit)
        return grant(false);
      if (b.reserveInUse + bytes <= kSmallClaimReserve || onMain)
        return grant(true);
      if (stop && stop->load(std::memory_order_relaxed)) {
        out.failure = "The decoding was stopped";
        return false;
      }
      if (stop)
        b.cv.wait_for(lk, kStopPoll);
      else
        b.cv.wait(lk);
    }
  }
  // The main thread passes the line while the budget has room.
  if ((b.waiting.empty() || onMain) && b.inUse + bytes <= b.limit)
    return grant(false);
  const uint64_t ticket = b.nextTicket++;
  const auto place = b.waiting.insert(b.waiting.end(), {ticket, bytes});
  bool granted = false;
  while (true) {
    if (!b.mayTake(bytes, picturePixels)) {  // the budget was lowered meanwhile
      refuseOverBudget(bytes, b.limit, out);
      break;
    }
    // First in line: within the budget, or alone when it needs more.
    if (b.waiting.front().ticket == ticket &&
        (bytes <= b.limit ? b.inUse + bytes <= b.limit : b.inUse == 0)) {
      granted = grant(false);
      break;
    }
    if (stop && stop->load(std::memory_order_relaxed)) {
      out.failure = "The decoding was stopped";
      break;
    }
    // The stop flag is set without a word to the budget: asked again often.
    if (stop)
      b.cv.wait_for(lk, kStopPoll);
    else
      b.cv.wait(lk);
  }
  b.waiting.erase(place);
  lk.unlock();
  // The next in line may go now, or be refused.
  b.cv.notify_all();
  return granted;
}

BudgetClaim::~BudgetClaim() {
  if (taken_ == 0)
    return;
  {
    std::lock_guard lk(budget().mu);
    (fromReserve_ ? budget().reserveInUse : budget().inUse) -= taken_;
  }
  budget().cv.notify_all();
}

bool claimBudget(const DecodeRequest& request, uint64_t bytes, DecodedPicture& out) {
  // A whole picture's pixels are what its caller asked for by name (a crop,
  // a re-encode, a camera still) and holds as long as it needs them; the
  // pixel cap bounds them. The budget holds the decode's working memory, and
  // the pixels of a decode into a box.
  if (request.outWidth == request.header.width && request.outHeight == request.header.height) {
    const uint64_t pixels = static_cast<uint64_t>(request.outWidth) * request.outHeight * 4;
    bytes -= std::min(bytes, pixels);
  }
  const uint64_t picturePixels =
      static_cast<uint64_t>(request.header.width) * static_cast<uint64_t>(request.header.height);
  return !request.claim || request.claim->take(bytes, request.stop, out, picturePixels);
}

}  // namespace ui::detail
