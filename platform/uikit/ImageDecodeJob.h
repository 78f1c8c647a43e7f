#pragma once
// A decode of encoded bytes into a box, as ui::Image runs it: the header
// checked against the pixel cap, the decoder of its format run within the
// decode budget, and the decode a caller may walk away from, on a thread of
// its own. Internal to platform/uikit.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/uikit/ImageCodecs.h"

namespace ui::detail {

// An error of the image domain ("UIImageErrorDomain").
ns::Error imageError(int64_t code, const std::string& why);
ns::Error notAnImage();

// A header's size, refused when it is none or over the pixel cap.
ns::Result<PictureHeader> checkedHeader(const std::optional<PictureHeader>& header);

// A decode's outcome: width x height RGBA pixels, or why not.
struct Fitted {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  ns::Error error;
  bool failed = false;
};

// Decodes `bytes` into maxW x maxH here. It touches the bytes and what it
// makes, and the decoders' counters, nothing else; once `stop` is set it
// ends at its next row.
Fitted decodeIntoBox(const ns::Data& bytes,
                     int maxW,
                     int maxH,
                     const std::atomic<bool>* stop = nullptr);

// decodeIntoBox on a thread of its own, one such decode at a time in the
// process (a walked-away one keeps its memory until it ends, and the next
// waits for it rather than adding its own). The caller waits, asking
// `abandoned` every few milliseconds; once it answers true this returns
// Image::kErrorAbandoned at once and the decode stops at its next row, its
// pixels dropped.
Fitted decodeIntoBoxAbandonable(ns::Data bytes,
                                int maxW,
                                int maxH,
                                const std::function<bool()>& abandoned);

}  // namespace ui::detail
