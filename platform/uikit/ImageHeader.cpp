// The header reader: a picture's format and size from its first bytes.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/uikit/ImageCodecs.h"

namespace ui::detail {

namespace {
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// A JPEG's frame header may follow many segments (EXIF, profiles split in
// pieces, comments); past this many the bytes are taken for no picture.
constexpr int kMaxJpegSegments = 4096;
constexpr std::string_view kExifSignature("Exif\0\0", 6);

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
// table and arithmetic-conditioning markers), each passed over by length but
// the first EXIF segment, read for its orientation.
std::optional<PictureHeader> jpegHeader(HeaderSource& in, size_t start) {
  int orientation = 1;
  bool exifSeen = false;
  std::vector<uint8_t> payload;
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
    if (b == 0xe1 && !exifSeen && n >= 2 + kExifSignature.size()) {
      // APP1: EXIF's when it says so (else XMP or another's), read whole;
      // its length field bounds it to 64 KiB.
      payload.resize(n - 2);
      if (in.read(payload.data(), kExifSignature.size()) != kExifSignature.size())
        return std::nullopt;
      if (std::memcmp(payload.data(), kExifSignature.data(), kExifSignature.size()) != 0) {
        if (!in.skip(n - 2 - kExifSignature.size()))
          return std::nullopt;
        continue;
      }
      const size_t rest = payload.size() - kExifSignature.size();
      if (in.read(payload.data() + kExifSignature.size(), rest) != rest)
        return std::nullopt;
      exifSeen = true;
      orientation = exifOrientation(payload.data(), payload.size());
      continue;
    }
    if (!frame) {
      if (!in.skip(n - 2))
        return std::nullopt;
      continue;
    }
    uint8_t sof[5];  // precision, height, width
    if (n < 2 + 6 || in.read(sof, 5) != 5)
      return std::nullopt;
    const int h = static_cast<int>(bigEndian(sof + 1, 2)),
              w = static_cast<int>(bigEndian(sof + 3, 2));
    if (w == 0 || h == 0)
      return std::nullopt;
    PictureHeader header{PictureFormat::Jpeg, w, h, start, orientation};
    if (swapsSides(orientation))
      std::swap(header.width, header.height);
    return header;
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

int exifOrientation(const uint8_t* payload, size_t size) {
  if (size < kExifSignature.size() + 8 ||
      std::memcmp(payload, kExifSignature.data(), kExifSignature.size()) != 0)
    return 1;
  const uint8_t* tiff = payload + kExifSignature.size();
  const uint64_t n = size - kExifSignature.size();
  bool little = false;
  if (tiff[0] == 'I' && tiff[1] == 'I')
    little = true;
  else if (!(tiff[0] == 'M' && tiff[1] == 'M'))
    return 1;
  auto number = [little](const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= static_cast<uint32_t>(p[little ? i : bytes - 1 - i]) << (8 * i);
    return v;
  };
  if (number(tiff + 2, 2) != 42)
    return 1;
  // IFD0: a count, then 12-byte entries (tag, type, count, value), all of it
  // inside the payload whatever the offsets say.
  const uint64_t ifd = number(tiff + 4, 4);
  if (ifd < 8 || ifd + 2 > n)
    return 1;
  const uint64_t count = number(tiff + ifd, 2);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = ifd + 2 + 12 * i;
    if (at + 12 > n)
      return 1;
    const uint8_t* entry = tiff + at;
    if (number(entry, 2) != 0x0112)
      continue;
    // One SHORT, held in the entry's value field.
    if (number(entry + 2, 2) != 3 || number(entry + 4, 4) != 1)
      return 1;
    const uint32_t value = number(entry + 8, 2);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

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

std::optional<uint64_t> decodedPrefix(HeaderSource& in) {
  // The signature and the logical screen descriptor; its flags say whether
  // a global colour table follows.
  uint8_t head[13];
  if (in.read(head, sizeof head) != sizeof head ||
      (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0))
    return std::nullopt;
  uint64_t at = sizeof head;
  auto skip = [&](uint64_t n) {
    at += n;
    return in.skip(n);
  };
  auto byte = [&](uint8_t& b) {
    ++at;
    return in.read(&b, 1) == 1;
  };
  // Data sub-blocks: a length byte and its bytes, up to a length of 0.
  auto subBlocks = [&]() {
    uint8_t n = 0;
    do {
      if (!byte(n) || !skip(n))
        return false;
    } while (n != 0);
    return true;
  };
  if ((head[10] & 0x80) && !skip(3u << ((head[10] & 7) + 1)))
    return std::nullopt;
  // Each block read consumes at least one byte: the walk ends within the
  // file's length.
  while (true) {
    uint8_t introducer = 0;
    if (!byte(introducer))
      return std::nullopt;
    if (introducer == 0x21) {  // an extension: its label, its sub-blocks
      uint8_t label = 0;
      if (!byte(label) || !subBlocks())
        return std::nullopt;
      continue;
    }
    if (introducer != 0x2c)
      return std::nullopt;  // the trailer, or no GIF block: no frame to end
    // The image descriptor, its local colour table, the LZW code size and
    // the frame's data.
    uint8_t descriptor[9];
    if (in.read(descriptor, sizeof descriptor) != sizeof descriptor)
      return std::nullopt;
    at += sizeof descriptor;
    if ((descriptor[8] & 0x80) && !skip(3u << ((descriptor[8] & 7) + 1)))
      return std::nullopt;
    uint8_t codeSize = 0;
    if (!byte(codeSize) || !subBlocks())
      return std::nullopt;
    return at;
  }
}

std::optional<PictureHeader> readPictureHeader(const uint8_t* data, size_t size) {
  MemorySource source(data, size);
  return readPictureHeader(source);
}

std::optional<uint64_t> decodedPrefix(const uint8_t* data, size_t size) {
  MemorySource source(data, size);
  return decodedPrefix(source);
}

}  // namespace ui::detail
