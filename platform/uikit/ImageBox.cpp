// Averaging decoded rows into a box, the decoders' counters and the one
// entry every decode goes through.
#include <algorithm>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <string>

#include "platform/uikit/ImageCodecs.h"

namespace ui::detail {

namespace {
std::atomic<uint64_t> gDecoderBytes{0};
std::atomic<uint64_t> gRowsRead{0};
std::atomic<int> gDecodesUnderWay{0};
std::atomic<bool> gHeld{false};

// Never destroyed: a walked-away decode may still read it while the process
// ends.
struct Hold {
  std::mutex mu;
  std::condition_variable cv;
};
Hold& hold() {
  static auto* h = new Hold;
  return *h;
}

// Source column (or row) i of n falls in output column i * outN / n; the
// counts say how many fall in each.
void binsOf(int n, int outN, std::vector<int>& binOf, std::vector<uint32_t>& count) {
  binOf.resize(static_cast<size_t>(n));
  count.assign(static_cast<size_t>(outN), 0);
  for (int i = 0; i < n; ++i) {
    binOf[i] = static_cast<int>(static_cast<int64_t>(i) * outN / n);
    ++count[binOf[i]];
  }
}

// Source rows as BoxRows groups them: output row y takes source rows
// y * n / outN up to (y + 1) * n / outN.
void rowBinsOf(int n, int outN, std::vector<int>& binOf, std::vector<uint32_t>& count) {
  binOf.resize(static_cast<size_t>(n));
  count.assign(static_cast<size_t>(outN), 0);
  for (int y = 0; y < outN; ++y) {
    const int64_t begin = static_cast<int64_t>(y) * n / outN, end = static_cast<int64_t>(y + 1) * n / outN;
    for (int64_t i = begin; i < end; ++i)
      binOf[i] = y;
    count[y] = static_cast<uint32_t>(end - begin);
  }
}

uint8_t meanOf(uint64_t sum, uint64_t n) {
  return static_cast<uint8_t>((sum + n / 2) / n);
}

// Adds `count` RGBA pixels into the sums of the box columns they fall in.
inline void sumInto(uint64_t* sums, const int* column, int count, const uint8_t* rgba) {
  for (int x = 0; x < count; ++x, rgba += 4) {
    uint64_t* sum = sums + static_cast<size_t>(column[x]) * 4;
    sum[0] += rgba[0];
    sum[1] += rgba[1];
    sum[2] += rgba[2];
    sum[3] += rgba[3];
  }
}

}  // namespace

std::pair<int, int> fittedSize(int w, int h, int maxW, int maxH) {
  if (w <= maxW && h <= maxH)
    return {w, h};
  const double s = std::min(static_cast<double>(maxW) / w, static_cast<double>(maxH) / h);
  return {std::clamp(static_cast<int>(std::lround(w * s)), 1, maxW),
          std::clamp(static_cast<int>(std::lround(h * s)), 1, maxH)};
}

BoxRows::BoxRows(int w, int h, int outW, int outH, uint8_t* out)
    : w_(w), h_(h), outW_(outW), outH_(outH), out_(out) {
  if (w_ != outW_ || h_ != outH_) {
    binsOf(w_, outW_, columnOf_, columnCount_);
    sums_.assign(static_cast<size_t>(outW_) * 4, 0);
  }
}

void BoxRows::add(const uint8_t* rgba) {
  if (sourceRow_ >= h_)
    return;
  if (sums_.empty()) {  // the same size
    std::memcpy(out_ + static_cast<size_t>(sourceRow_) * w_ * 4, rgba, static_cast<size_t>(w_) * 4);
    ++sourceRow_;
    return;
  }
  sumInto(sums_.data(), columnOf_.data(), w_, rgba);
  endRow();
}

void BoxRows::addSpan(int x0, int count, const uint8_t* rgba) {
  if (sourceRow_ >= h_)
    return;
  if (x0 < 0) {
    count += x0;
    rgba -= static_cast<ptrdiff_t>(x0) * 4;
    x0 = 0;
  }
  count = std::clamp(count, 0, std::max(0, w_ - x0));
  if (sums_.empty()) {
    uint8_t* row = out_ + static_cast<size_t>(sourceRow_) * w_ * 4;
    std::memset(row, 0, static_cast<size_t>(w_) * 4);
    if (count > 0)
      std::memcpy(row + static_cast<size_t>(x0) * 4, rgba, static_cast<size_t>(count) * 4);
    ++sourceRow_;
    return;
  }
  sumInto(sums_.data(), columnOf_.data() + x0, count, rgba);
  endRow();
}

void BoxRows::addClear(int count) {
  while (count > 0 && sourceRow_ < h_) {
    if (sums_.empty()) {
      std::memset(out_ + static_cast<size_t>(sourceRow_) * w_ * 4, 0, static_cast<size_t>(w_) * 4);
      ++sourceRow_;
      --count;
      continue;
    }
    // Clear rows add nothing to the sums: pass over them up to the end of
    // the output row, which then is written.
    const int end = static_cast<int>(static_cast<int64_t>(outRow_ + 1) * h_ / outH_);
    const int rows = std::min(count, end - sourceRow_);
    sourceRow_ += rows - 1;
    count -= rows;
    endRow();
  }
}

void BoxRows::endRow() {
  ++sourceRow_;
  // The output row ends where the next one's first source row begins.
  const int end = static_cast<int>(static_cast<int64_t>(outRow_ + 1) * h_ / outH_);
  if (sourceRow_ < end)
    return;
  const int64_t begin = static_cast<int64_t>(outRow_) * h_ / outH_;
  const uint64_t rows = static_cast<uint64_t>(end - begin);
  uint8_t* dst = out_ + static_cast<size_t>(outRow_) * outW_ * 4;
  const uint64_t* sums = sums_.data();
  for (int x = 0; x < outW_; ++x) {
    const uint64_t n = columnCount_[x] * rows;
    for (int c = 0; c < 4; ++c)
      *dst++ = meanOf(sums[static_cast<size_t>(x) * 4 + c], n);
  }
  std::fill(sums_.begin(), sums_.end(), 0);
  ++outRow_;
}

uint64_t BoxRows::workingBytes(int w, int h, int outW, int outH) {
  if (w == outW && h == outH)
    return 0;
  return static_cast<uint64_t>(w) * sizeof(int) +
         static_cast<uint64_t>(outW) * (sizeof(uint32_t) + 4 * sizeof(uint64_t));
}

BoxScatter::BoxScatter(int w, int h, int outW, int outH, uint8_t* out)
    : w_(w), h_(h), outW_(outW), outH_(outH), out_(out) {
  if (w_ != outW_ || h_ != outH_) {
    binsOf(w_, outW_, columnOf_, columnCount_);
    rowBinsOf(h_, outH_, rowOf_, rowCount_);
    sums_.assign(static_cast<size_t>(outW_) * outH_ * 4, 0);
  }
}

void BoxScatter::add(int y, int x0, int dx, int count, const uint8_t* rgba) {
  if (y < 0 || y >= h_ || x0 < 0 || dx <= 0)
    return;
  count = std::min<int64_t>(count, (static_cast<int64_t>(w_) - 1 - x0) / dx + 1);
  if (sums_.empty()) {
    uint8_t* row = out_ + static_cast<size_t>(y) * w_ * 4;
    for (int i = 0, x = x0; i < count; ++i, x += dx, rgba += 4)
      std::memcpy(row + static_cast<size_t>(x) * 4, rgba, 4);
    return;
  }
  uint64_t* row = sums_.data() + static_cast<size_t>(rowOf_[y]) * outW_ * 4;
  for (int i = 0, x = x0; i < count; ++i, x += dx, rgba += 4) {
    uint64_t* sum = row + static_cast<size_t>(columnOf_[x]) * 4;
    sum[0] += rgba[0];
    sum[1] += rgba[1];
    sum[2] += rgba[2];
    sum[3] += rgba[3];
  }
}

void BoxScatter::finish() {
  if (sums_.empty())
    return;
  uint8_t* dst = out_;
  const uint64_t* sum = sums_.data();
  for (int y = 0; y < outH_; ++y)
    for (int x = 0; x < outW_; ++x) {
      const uint64_t n = static_cast<uint64_t>(columnCount_[x]) * rowCount_[y];
      for (int c = 0; c < 4; ++c)
        *dst++ = meanOf(*sum++, n);
    }
}

uint64_t BoxScatter::workingBytes(int w, int h, int outW, int outH) {
  if (w == outW && h == outH)
    return 0;
  return (static_cast<uint64_t>(w) + static_cast<uint64_t>(h)) * sizeof(int) +
         (static_cast<uint64_t>(outW) + static_cast<uint64_t>(outH)) * sizeof(uint32_t) +
         static_cast<uint64_t>(outW) * static_cast<uint64_t>(outH) * 4 * sizeof(uint64_t);
}

void countDecoderBytes(uint64_t n) {
  gDecoderBytes.fetch_add(n, std::memory_order_relaxed);
}

uint64_t decoderBytes() {
  return gDecoderBytes.load(std::memory_order_relaxed);
}

bool rowRead(const std::atomic<bool>* stop) {
  gRowsRead.fetch_add(1, std::memory_order_relaxed);
  // Only a decode its caller may walk away from (one with a stop flag) is
  // held: holding one its caller waits for would hold the caller too.
  if (stop && gHeld.load(std::memory_order_acquire)) {
    std::unique_lock lk(hold().mu);
    hold().cv.wait(lk, [] { return !gHeld.load(std::memory_order_acquire); });
  }
  return !(stop && stop->load(std::memory_order_relaxed));
}

uint64_t rowsRead() {
  return gRowsRead.load(std::memory_order_relaxed);
}

void holdDecodes(bool held) {
  {
    std::lock_guard lk(hold().mu);
    gHeld.store(held, std::memory_order_release);
  }
  hold().cv.notify_all();
}

DecodeUnderWay::DecodeUnderWay() {
  gDecodesUnderWay.fetch_add(1);
}

DecodeUnderWay::~DecodeUnderWay() {
  gDecodesUnderWay.fetch_sub(1);
}

int decodesUnderWay() {
  return gDecodesUnderWay.load();
}

DecodedPicture decodePicture(const DecodeRequest& request) {
  BudgetClaim claim;
  DecodeRequest claimed = request;
  claimed.claim = &claim;
  switch (request.header.format) {
    case PictureFormat::Png:
      return decodePng(claimed);
    case PictureFormat::Jpeg:
      return decodeJpeg(claimed);
    case PictureFormat::Gif:
      return decodeGif(claimed);
  }
  return {{}, "The data is not an image"};
}

}  // namespace ui::detail
