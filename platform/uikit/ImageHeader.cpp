// The header reader: a picture's format and size from its first bytes.
#include <algorithm>
#include <cstring>

#include "platform/uikit/ImageCodecs.h"

namespace ui::detail {

namespace {
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// A JPEG's frame header may follow many segments (EXIF, profiles split in
// pieces, comments); past this many the bytes are taken for no picture.
constexpr int kMaxJpegSegments = 4096;

bool validPngDepth(uint8_t depth, uint8_t colorType) {
  switch (colorType) {
    case 0:  // grey
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:  // palette
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:  // RGB
    case 4:  // grey and alpha
    case 6:  // RGBA
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

// After the signature: the IHDR chunk, which must come first.
std::optional<PictureHeader> pngHeader(HeaderSource& in) {
  uint8_t ihdr[8 + 13];
  if (in.read(ihdr, sizeof ihdr) != sizeof ihdr)
    return std::nullopt;
  if (bigEndian(ihdr, 4) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0)
    return std::nullopt;
  const uint32_t w = bigEndian(ihdr + 8, 4), h = bigEndian(ihdr + 12, 4);
  const uint8_t depth = ihdr[16], colorType = ihdr[17];
  if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu || !validPngDepth(depth, colorType) ||
      ihdr[18] != 0 || ihdr[19] != 0 || ihdr[20] > 1)
    return std::nullopt;
  return PictureHeader{PictureFormat::Png, static_cast<int>(w), static_cast<int>(h), 0};
}

// After "GIF87a" or "GIF89a": the logical screen's size, little-endian.
std::optional<PictureHeader> gifHeader(HeaderSource& in) {
  uint8_t size[4];
  if (in.read(size, 4) != 4)
    return std::nullopt;
  const int w = size[0] | size[1] << 8, h = size[2] | size[3] << 8;
  if (w == 0 || h == 0)
    return std::nullopt;
  return PictureHeader{PictureFormat::Gif, w, h, 0};
}

// After the start marker: segments up to the frame header (SOF0-15 but the
// table and arithmetic-conditioning markers), each passed over by length.
std::optional<PictureHeader> jpegHeader(HeaderSource& in, size_t start) {
  for (int segment = 0; segment < kMaxJpegSegments; ++segment) {
    uint8_t b = 0;
    if (in.read(&b, 1) != 1 || b != 0xff)
      return std::nullopt;
    // Fill bytes may pad a marker.
    do {
      if (in.read(&b, 1) != 1)
        return std::nullopt;
    } while (b == 0xff);
    if (b == 0x01 || (b >= 0xd0 && b <= 0xd7))
      continue;  // markers without a segment
    if (b == 0x00 || b == 0xd8 || b == 0xd9 || b == 0xda)
      return std::nullopt;  // no frame header before the scan or the end
    uint8_t length[2];
    if (in.read(length, 2) != 2)
      return std::nullopt;
    const uint32_t n = bigEndian(length, 2);
    if (n < 2)
      return std::nullopt;
    const bool frame = b >= 0xc0 && b <= 0xcf && b != 0xc4 && b != 0xc8 && b != 0xcc;
    if (!frame) {
      if (!in.skip(n - 2))
        return std::nullopt;
      continue;
    }
    uint8_t sof[5];  // precision, height, width
    if (n < 2 + 6 || in.read(sof, 5) != 5)
      return std::nullopt;
    const int h = static_cast<int>(bigEndian(sof + 1, 2)), w = static_cast<int>(bigEndian(sof + 3, 2));
    if (w == 0 || h == 0)
      return std::nullopt;
    return PictureHeader{PictureFormat::Jpeg, w, h, start};
  }
  return std::nullopt;
}

class MemorySource : public HeaderSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t read(uint8_t* to, size_t n) override {
    n = std::min(n, size_ - pos_);
    std::memcpy(to, data_ + pos_, n);
    pos_ += n;
    return n;
  }
  bool skip(uint64_t n) override {
    if (n > size_ - pos_)
      return false;
    pos_ += static_cast<size_t>(n);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};
}  // namespace

std::optional<PictureHeader> readPictureHeader(HeaderSource& in) {
  uint8_t head[8];
  if (in.read(head, 2) != 2)
    return std::nullopt;
  if (head[0] == 0xff) {
    // A JPEG's start marker, after any number of fill bytes.
    size_t start = 0;
    uint8_t b = head[1];
    while (b == 0xff) {
      ++start;
      if (in.read(&b, 1) != 1)
        return std::nullopt;
    }
    if (b != 0xd8)
      return std::nullopt;
    return jpegHeader(in, start);
  }
  if (in.read(head + 2, 4) != 4)
    return std::nullopt;
  if (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)
    return gifHeader(in);
  if (in.read(head + 6, 2) != 2 || std::memcmp(head, kPngSignature, 8) != 0)
    return std::nullopt;
  return pngHeader(in);
}

std::optional<PictureHeader> readPictureHeader(const uint8_t* data, size_t size) {
  MemorySource source(data, size);
  return readPictureHeader(source);
}

}  // namespace ui::detail
