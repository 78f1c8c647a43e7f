#pragma once
// The decode budget: the bytes all decodes running at once may hold
// together, 80 MiB by default. Before its work begins a decode works out
// what it will need (its output of outW x outH x 4 bytes, its working rows
// and sums, and the library's own memory: libpng's row buffers and inflate
// state, libjpeg's working memory plus, for a progressive or other
// multi-scan JPEG, the whole picture's coefficients, giflib's tables) and
// takes that from the budget; it gives it back when it ends (a decode whose
// caller walked away keeps it until it stops). The libraries are held to
// what was taken: libpng's allocator refuses more, and libjpeg's
// max_memory_to_use is the decode's share (libjpeg-turbo has no backing
// store, so passing it is an error). A whole decode's pixels (asked for by
// name, held by their caller, bounded by the pixel cap) are not counted:
// only its working memory is.
//
// Who waits:
// - A small claim (at most kSmallClaimBytes: an avatar, an icon, a
//   thumbnail) never queues behind large ones. It takes what the budget has
//   free beyond what the first large claim in line waits for, else a
//   reserve of its own (kSmallClaimReserve); one made on the main thread is
//   granted at once, so the main thread never waits for a large decode.
// - Larger claims are served in the order they came, each when the budget
//   has room for it; the main thread's passes the line while there is room.
// - A picture of at most kLoneDecodePixels (what a 24-megapixel camera
//   makes) may need up to twice the budget: it decodes alone, once every
//   other large claim has given its share back. A 6000 x 4000 progressive
//   JPEG at 4:4:4 (137.3 MiB of coefficients, about 142 MiB into a phone
//   screen's box) shows so; a 7000 x 7000 progressive one (140.5 MiB of
//   coefficients at 4:2:0, 93.5 MiB in grey) is refused.
// - Any other claim over the budget is refused at once, as too large
//   (Image::kErrorOverBudget), never as bytes that are no picture.
// So decodes hold at most 160 MiB (a lone decode) or 80 MiB, plus the
// 4 MiB reserve and one main-thread small claim (2 MiB).
//
// Large blocks (kDecodeMmapThreshold and over) come from the system and go
// back to it when freed, whichever thread frees them: what decodes on many
// threads held does not stay in those threads' heaps.
//
// Internal to platform/uikit, as ImageCodecs.h.

#include <atomic>
#include <cstdint>

namespace ui::detail {

struct DecodedPicture;
struct DecodeRequest;

inline constexpr uint64_t kDefaultDecodeBudget = uint64_t{80} << 20;
inline constexpr uint64_t kSmallClaimBytes = uint64_t{2} << 20;
inline constexpr uint64_t kSmallClaimReserve = uint64_t{4} << 20;
inline constexpr uint64_t kLoneDecodePixels = 24'500'000;
inline constexpr uint64_t kLoneDecodeShare = 2;  // times the budget
inline constexpr uint64_t kDecodeMmapThreshold = uint64_t{128} << 10;
// The budget (for tests; a decode under way keeps what it took).
void setDecodeBudget(uint64_t bytes);
uint64_t decodeBudget();
// The bytes decodes hold now, the reserve's included.
uint64_t decodeBudgetInUse();

// A decode's share of the budget, given back when it goes.
class BudgetClaim {
 public:
  BudgetClaim() = default;
  ~BudgetClaim();
  BudgetClaim(const BudgetClaim&) = delete;
  BudgetClaim& operator=(const BudgetClaim&) = delete;
  // Takes `bytes` (once) for a picture of `picturePixels`, waiting as said
  // above. False with `failure` set when `bytes` is more than the claim may
  // take, or when `stop` is set while it waits.
  bool take(uint64_t bytes,
            const std::atomic<bool>* stop,
            DecodedPicture& failure,
            uint64_t picturePixels = UINT64_MAX);
  uint64_t taken() const { return taken_; }

 private:
  uint64_t taken_ = 0;
  bool fromReserve_ = false;
};

// Takes `bytes` for the request's decode from the budget (nothing without a
// claim); false with `out` made the refusal otherwise.
bool claimBudget(const DecodeRequest& request, uint64_t bytes, DecodedPicture& out);

}  // namespace ui::detail
