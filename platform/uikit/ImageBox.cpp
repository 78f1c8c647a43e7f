// Averaging decoded rows into a box, the decoders' counters and the one
// entry every decode goes through.
#include <algorithm>
#include <chrono>
#include <cmath>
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

// Source column (or row) i of n, scaled into m output columns (m <= n):
// measured in units of 1 / (n * m) of the whole, it spans [i * m, (i + 1) * m)
// and output column j spans [j * n, (j + 1) * n). It falls in column binOf[i]
// with weight[i] of its m units, and in the next with the rest.
void weightsOf(int n, int m, std::vector<int>& binOf, std::vector<uint32_t>& weight) {
  binOf.resize(static_cast<size_t>(n));
  weight.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int64_t start = static_cast<int64_t>(i) * m;
    const int64_t bin = start / n;
    const int64_t boundary = (bin + 1) * n;
    binOf[i] = static_cast<int>(bin);
    weight[i] = static_cast<uint32_t>(std::min<int64_t>(m, boundary - start));
  }
}

uint8_t meanOf(uint64_t sum, uint64_t n) {
  return static_cast<uint8_t>((sum + n / 2) / n);
}

}  // namespace

Placement Placement::of(int orientation, int w, int h) {
  const int64_t W = w, H = h;
  switch (orientation) {
    case 2:  // mirrored left to right
      return {W - 1, -1, W};
    case 3:  // turned half round
      return {(H - 1) * W + W - 1, -1, -W};
    case 4:  // mirrored top to bottom
      return {(H - 1) * W, 1, -W};
    case 5:  // mirrored along the diagonal
      return {0, H, 1};
    case 6:  // stored a quarter turn anticlockwise: turned clockwise
      return {H - 1, H, -1};
    case 7:  // mirrored along the other diagonal
      return {(W - 1) * H + H - 1, -H, -1};
    case 8:  // stored a quarter turn clockwise: turned anticlockwise
      return {(W - 1) * H, -H, 1};
    default:
      return {0, 1, W};
  }
}

std::pair<int, int> fittedSize(int w, int h, int maxW, int maxH) {
  if (w <= maxW && h <= maxH)
    return {w, h};
  // Touching the box's width, or its height, the other side to the nearest
  // pixel of the aspect. A box whose other side is that already is the fit.
  const long heightByWidth = std::lround(static_cast<double>(h) * maxW / w);
  const long widthByHeight = std::lround(static_cast<double>(w) * maxH / h);
  if (heightByWidth == maxH || widthByHeight == maxW)
    return {maxW, maxH};
  if (static_cast<double>(maxW) / w <= static_cast<double>(maxH) / h)
    return {maxW, static_cast<int>(std::clamp<long>(heightByWidth, 1, maxH))};
  return {static_cast<int>(std::clamp<long>(widthByHeight, 1, maxW)), maxH};
}

BoxRows::BoxRows(int w, int h, int outW, int outH, uint8_t* out, int orientation)
    : w_(w),
      h_(h),
      outW_(outW),
      outH_(outH),
      out_(out),
      place_(Placement::of(orientation, outW, outH)) {
  if (w_ != outW_ || h_ != outH_) {
    weightsOf(w_, outW_, columnOf_, columnWeight_);
    // One column more: the last column's weight for the next is zero.
    rowSums_.assign((static_cast<size_t>(outW_) + 1) * 4, 0);
    edgeSums_.assign(rowSums_.size(), 0);
    sums_.assign(static_cast<size_t>(outW_) * 4, 0);
    divisor_ = static_cast<uint64_t>(w_) * static_cast<uint64_t>(h_);
  }
}

void BoxRows::add(const uint8_t* rgba) {
  if (sourceRow_ >= h_)
    return;
  if (sums_.empty()) {  // the same size
    if (place_.dx == 1 && place_.dy == w_) {
      std::memcpy(out_ + static_cast<size_t>(sourceRow_) * w_ * 4, rgba,
                  static_cast<size_t>(w_) * 4);
    } else {
      for (int x = 0; x < w_; ++x)
        std::memcpy(out_ + place_.at(x, sourceRow_) * 4, rgba + static_cast<size_t>(x) * 4, 4);
    }
    ++sourceRow_;
    return;
  }
  sumRow(0, w_, rgba);
  endRow(false);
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
    for (int x = 0; x < w_; ++x) {
      uint8_t* dst = out_ + place_.at(x, sourceRow_) * 4;
      if (x >= x0 && x < x0 + count)
        std::memcpy(dst, rgba + static_cast<size_t>(x - x0) * 4, 4);
      else
        std::memset(dst, 0, 4);
    }
    ++sourceRow_;
    return;
  }
  sumRow(x0, count, rgba);
  endRow(false);
}

void BoxRows::addClear(int count) {
  for (; count > 0 && sourceRow_ < h_; --count) {
    if (sums_.empty()) {
      for (int x = 0; x < w_; ++x)
        std::memset(out_ + place_.at(x, sourceRow_) * 4, 0, 4);
      ++sourceRow_;
      continue;
    }
    // A clear row adds nothing: only where it ends an output row counts.
    endRow(true);
  }
}

void BoxRows::sumRow(int x0, int count, const uint8_t* rgba) {
  // A source pixel wholly inside its output column (most, when the ratio is
  // 2 or more) adds its bare values, weighted once per column at the end;
  // one across a column's edge adds its two parts.
  std::fill(rowSums_.begin(), rowSums_.end(), 0);
  std::fill(edgeSums_.begin(), edgeSums_.end(), 0);
  uint64_t* sums = rowSums_.data();
  uint64_t* edges = edgeSums_.data();
  const int* column = columnOf_.data() + x0;
  const uint32_t* weight = columnWeight_.data() + x0;
  const uint32_t whole = static_cast<uint32_t>(outW_);
  for (int x = 0; x < count; ++x, rgba += 4) {
    const size_t at = static_cast<size_t>(column[x]) * 4;
    const uint32_t a = weight[x];
    if (a == whole) {
      uint64_t* here = sums + at;
      here[0] += rgba[0];
      here[1] += rgba[1];
      here[2] += rgba[2];
      here[3] += rgba[3];
      continue;
    }
    uint64_t* here = edges + at;
    const uint64_t b = whole - a;
    here[0] += a * rgba[0];
    here[1] += a * rgba[1];
    here[2] += a * rgba[2];
    here[3] += a * rgba[3];
    here[4] += b * rgba[0];
    here[5] += b * rgba[1];
    here[6] += b * rgba[2];
    here[7] += b * rgba[3];
  }
  for (size_t i = 0, n = rowSums_.size(); i < n; ++i)
    sums[i] = sums[i] * whole + edges[i];
}

void BoxRows::endRow(bool clear) {
  // The source row spans [start, end) in units of 1 / (h * outH); the output
  // row ends at rowEnd. A row across the boundary is split between the two.
  const int64_t start = static_cast<int64_t>(sourceRow_) * outH_;
  const int64_t end = start + outH_;
  const int64_t rowEnd = static_cast<int64_t>(outRow_ + 1) * h_;
  auto accumulate = [this](uint64_t weight) {
    uint64_t* sums = sums_.data();
    const uint64_t* row = rowSums_.data();
    for (size_t i = 0, n = sums_.size(); i < n; ++i)
      sums[i] += weight * row[i];
  };
  if (!clear)
    accumulate(static_cast<uint64_t>(std::min(end, rowEnd) - start));
  ++sourceRow_;
  if (end < rowEnd)
    return;
  emitRow();
  if (end > rowEnd && !clear)
    accumulate(static_cast<uint64_t>(end - rowEnd));
}

void BoxRows::emitRow() {
  if (outRow_ >= outH_)
    return;
  const uint64_t* sums = sums_.data();
  for (int x = 0; x < outW_; ++x) {
    uint8_t* dst = out_ + place_.at(x, outRow_) * 4;
    for (int c = 0; c < 4; ++c)
      dst[c] = meanOf(sums[static_cast<size_t>(x) * 4 + c], divisor_);
  }
  std::fill(sums_.begin(), sums_.end(), 0);
  ++outRow_;
}

uint64_t BoxRows::workingBytes(int w, int h, int outW, int outH) {
  if (w == outW && h == outH)
    return 0;
  return static_cast<uint64_t>(w) * (sizeof(int) + sizeof(uint32_t)) +
         (3 * static_cast<uint64_t>(outW) + 2) * 4 * sizeof(uint64_t);
}

BoxScatter::BoxScatter(int w, int h, int outW, int outH, uint8_t* out)
    : w_(w), h_(h), outW_(outW), outH_(outH), out_(out) {
  if (w_ != outW_ || h_ != outH_) {
    weightsOf(w_, outW_, columnOf_, columnWeight_);
    weightsOf(h_, outH_, rowOf_, rowWeight_);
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
  // Each pixel adds to up to four output pixels, by the part of it in each:
  // the same products BoxRows sums, so the same means.
  const size_t stride = static_cast<size_t>(outW_) * 4;
  const uint64_t rowIn = rowWeight_[y], rowNext = static_cast<uint64_t>(outH_) - rowIn;
  uint64_t* row = sums_.data() + static_cast<size_t>(rowOf_[y]) * stride;
  auto addTo = [](uint64_t* sum, uint64_t weight, const uint8_t* px) {
    sum[0] += weight * px[0];
    sum[1] += weight * px[1];
    sum[2] += weight * px[2];
    sum[3] += weight * px[3];
  };
  for (int i = 0, x = x0; i < count; ++i, x += dx, rgba += 4) {
    uint64_t* sum = row + static_cast<size_t>(columnOf_[x]) * 4;
    const uint64_t colIn = columnWeight_[x], colNext = static_cast<uint64_t>(outW_) - colIn;
    addTo(sum, rowIn * colIn, rgba);
    if (colNext)
      addTo(sum + 4, rowIn * colNext, rgba);
    if (rowNext) {
      addTo(sum + stride, rowNext * colIn, rgba);
      if (colNext)
        addTo(sum + stride + 4, rowNext * colNext, rgba);
    }
  }
}

void BoxScatter::finish() {
  if (sums_.empty())
    return;
  const uint64_t divisor = static_cast<uint64_t>(w_) * static_cast<uint64_t>(h_);
  uint8_t* dst = out_;
  for (const uint64_t sum : sums_)
    *dst++ = meanOf(sum, divisor);
}

uint64_t BoxScatter::workingBytes(int w, int h, int outW, int outH) {
  if (w == outW && h == outH)
    return 0;
  return (static_cast<uint64_t>(w) + static_cast<uint64_t>(h)) * (sizeof(int) + sizeof(uint32_t)) +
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
