#pragma once
// The decode budget: the bytes all decodes running at once may hold
// together, 80 MiB by default. Before its work begins a decode works out
// what it will need (its output of outW x outH x 4 bytes, its working rows
// and sums, and the library's own memory: libpng's row buffers and inflate
// state, libjpeg's working memory plus, for a progressive or other
// multi-scan JPEG, the whole picture's coefficients, giflib's tables) and
// takes that from the budget, waiting while other decodes hold it; it gives
// it back when it ends (a decode whose caller walked away keeps it until it
// stops). A decode whose need alone passes the budget is refused at once.
// The libraries are held to what was taken: libpng's allocator refuses more,
// and libjpeg's max_memory_to_use is the decode's share (libjpeg-turbo has no
// backing store, so passing it is an error). Under 80 MiB a 24-megapixel
// 4:2:0 progressive photo (6000 x 4000: 68.7 MiB of coefficients) decodes
// into a screen's box, and a 49-megapixel one (7000 x 7000: 140.5 MiB of
// coefficients at 4:2:0, 93.5 MiB even in grey) is refused. A whole decode's
// pixels (asked for by name, held by their caller, bounded by the pixel cap)
// are not counted: only its working memory is.
//
// Internal to platform/uikit, as ImageCodecs.h.

#include <atomic>
#include <cstdint>

namespace ui::detail {

struct DecodedPicture;
struct DecodeRequest;

inline constexpr uint64_t kDefaultDecodeBudget = uint64_t{80} << 20;
// The budget (for tests; a decode under way keeps what it took).
void setDecodeBudget(uint64_t bytes);
uint64_t decodeBudget();
// The bytes decodes hold now.
uint64_t decodeBudgetInUse();

// A decode's share of the budget, given back when it goes.
class BudgetClaim {
 public:
  BudgetClaim() = default;
  ~BudgetClaim();
  BudgetClaim(const BudgetClaim&) = delete;
  BudgetClaim& operator=(const BudgetClaim&) = delete;
  // Takes `bytes` (once), waiting while other decodes hold the budget. False
  // with `failure` set when `bytes` alone passes the budget, or when `stop`
  // is set while it waits.
  bool take(uint64_t bytes, const std::atomic<bool>* stop, DecodedPicture& failure);
  uint64_t taken() const { return taken_; }

 private:
  uint64_t taken_ = 0;
};

// Takes `bytes` for the request's decode from the budget (nothing without a
// claim); false with `out` made the refusal otherwise.
bool claimBudget(const DecodeRequest& request, uint64_t bytes, DecodedPicture& out);

}  // namespace ui::detail
