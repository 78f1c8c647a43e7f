// The decode budget and the claims decodes take from it.
#include "platform/uikit/ImageDecodeBudget.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <mutex>
#include <string>

#include "platform/uikit/ImageCodecs.h"

namespace ui::detail {

namespace {
constexpr std::chrono::milliseconds kStopPoll{5};

// The decode budget and the decodes waiting for it, served in the order they
// came, so that a large decode is not passed over for ever by small ones.
// Never destroyed: a walked-away decode may give its share back while the
// process ends.
struct Budget {
  std::mutex mu;
  std::condition_variable cv;
  uint64_t limit = kDefaultDecodeBudget;
  uint64_t inUse = 0;
  std::list<uint64_t> waiting;
  uint64_t nextTicket = 0;
};
Budget& budget() {
  static auto* b = new Budget;
  return *b;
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
  return budget().inUse;
}

bool BudgetClaim::take(uint64_t bytes, const std::atomic<bool>* stop, DecodedPicture& out) {
  Budget& b = budget();
  std::unique_lock lk(b.mu);
  if (bytes > b.limit) {
    refuseOverBudget(bytes, b.limit, out);
    return false;
  }
  if (b.waiting.empty() && b.inUse + bytes <= b.limit) {
    b.inUse += bytes;
    taken_ += bytes;
    return true;
  }
  const uint64_t ticket = b.nextTicket++;
  const auto place = b.waiting.insert(b.waiting.end(), ticket);
  bool granted = false;
  while (true) {
    if (bytes > b.limit) {  // the budget was lowered meanwhile
      refuseOverBudget(bytes, b.limit, out);
      break;
    }
    if (b.waiting.front() == ticket && b.inUse + bytes <= b.limit) {
      b.inUse += bytes;
      taken_ += bytes;
      granted = true;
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
    budget().inUse -= taken_;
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
  return !request.claim || request.claim->take(bytes, request.stop, out);
}

}  // namespace ui::detail
