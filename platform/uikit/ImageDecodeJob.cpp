/*
 * Decodes a picture's bytes into a box of RGBA pixels: the header is checked first, then the
 * decoder runs, and a refusal comes back as an error inside the Fitted. The abandonable form first
 * takes a process-wide slot, then hands the same decode to a detached thread. Caller and thread
 * share one job, which lives until both let go of it, so either may finish first.
 */
#include "platform/uikit/ImageDecodeJob.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/uikit/Image.h"

namespace ui::detail {

namespace {
// Nothing signals that a caller has given up, so both waits wake about this often to ask again; a
// notification only ends them sooner.
constexpr std::chrono::milliseconds kAbandonPoll{5};

// One decode a caller may walk away from at a time. Never destroyed: such a
// decode may end while the process does.
struct DecodeSlot {
  std::mutex mu;
  std::condition_variable cv;
  bool busy = false;
};
DecodeSlot& decodeSlot() {
  static auto* slot = new DecodeSlot;
  return *slot;
}

// Held by the caller and the decoding thread at once. The inputs are set before the thread starts;
// `stop` is atomic because it may be set while the decode reads it; `result` and `done` are
// guarded by `mu`.
struct FitJob {
  ns::Data bytes;
  int maxW = 0;
  int maxH = 0;
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Fitted result;
};

Fitted abandonedFit() {
  Fitted f;
  f.failed = true;
  f.error = imageError(Image::kErrorAbandoned, "The decoding was abandoned");
  return f;
}
}  // namespace

ns::Error imageError(int64_t code, const std::string& why) {
  return ns::Error::withDescription(Image::kErrorDomain, code, why);
}

ns::Error notAnImage() {
  return imageError(Image::kErrorNotAnImage, "The data is not an image");
}

ns::Result<PictureHeader> checkedHeader(const std::optional<PictureHeader>& header) {
  if (!header)
    return notAnImage();
  const int w = header->width, h = header->height;
  // Widened before multiplying: 70000 x 70000 is 4,900,000,000, which a 32-bit int cannot hold. A
  // size exactly at the cap passes.
  const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  const uint64_t cap = Image::maxDecodedPixels();
  if (pixels > cap)
    return imageError(Image::kErrorTooManyPixels,
                      "The image is " + std::to_string(w) + " x " + std::to_string(h) +
                          " pixels, more than the " + std::to_string(cap) + " allowed");
  return *header;
}

Fitted decodeIntoBox(const ns::Data& bytes, int maxW, int maxH, const std::atomic<bool>* stop) {
  Fitted f;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  auto header = checkedHeader(readPictureHeader(data, bytes.size()));
  if (!header.ok()) {
    f.failed = true;
    f.error = header.error();
    return f;
  }
  DecodeUnderWay underWay;
  DecodeRequest request;
  request.data = data;
  request.size = bytes.size();
  request.header = header.value();
  std::tie(request.outWidth, request.outHeight) =
      fittedSize(request.header.width, request.header.height, maxW, maxH);
  request.stop = stop;
  DecodedPicture decoded = decodePicture(request);
  if (!decoded.failure.empty()) {
    f.failed = true;
    f.error = imageError(decoded.overBudget ? Image::kErrorOverBudget : Image::kErrorNotAnImage,
                         decoded.failure);
    return f;
  }
  f.width = request.outWidth;
  f.height = request.outHeight;
  f.rgba = std::move(decoded.rgba);
  return f;
}

Fitted decodeIntoBoxAbandonable(ns::Data bytes,
                                int maxW,
                                int maxH,
                                const std::function<bool()>& abandoned) {
  DecodeSlot& slot = decodeSlot();
  {
    std::unique_lock lk(slot.mu);
    while (slot.busy) {
      if (abandoned())
        return abandonedFit();
      slot.cv.wait_for(lk, kAbandonPoll);
    }
    // Asked once more, since the slot may have been free from the start or come free during the
    // last wait.
    if (abandoned())
      return abandonedFit();
    slot.busy = true;
  }
  auto job = std::make_shared<FitJob>();
  job->bytes = std::move(bytes);
  job->maxW = maxW;
  job->maxH = maxH;
  auto run = [job] {
    Fitted f = decodeIntoBox(job->bytes, job->maxW, job->maxH, &job->stop);
    // Let go before the slot is, so the next decode does not start while this job still holds its
    // bytes.
    job->bytes = ns::Data();
    {
      DecodeSlot& s = decodeSlot();
      std::lock_guard lk(s.mu);
      s.busy = false;
    }
    decodeSlot().cv.notify_all();
    std::lock_guard lk(job->mu);
    job->result = std::move(f);
    job->done = true;
    job->cv.notify_all();
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    run();  // no thread to be had: decoded here, not abandonable
  }
  // Locked only after the fallback above, because `run` takes the same mutex. `done` is looked at
  // first, so a finished picture is returned without asking `abandoned` again.
  std::unique_lock lk(job->mu);
  while (!job->done) {
    if (abandoned()) {
      // The decode stops at its next row and drops what it made.
      job->stop = true;
      return abandonedFit();
    }
    job->cv.wait_for(lk, kAbandonPoll);
  }
  return std::move(job->result);
}

}  // namespace ui::detail
