/*
 * Builds PNG files byte by byte: png() derives a colour from a name and passes it to solidPng(),
 * which fills the raw rows, compresses them with zlib and wraps the result in chunks through
 * chunk() and put32().
 */
#include "tools/sandbox/DemoImage.h"

#include <zlib.h>

#include <functional>
#include <vector>

namespace sandbox {

namespace {

// Most significant byte first, as PNG wants its integers: 64 becomes 00 00 00 40.
void put32(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

void chunk(std::string& out, const char* type, const std::string& data) {
  // The length counts the data alone, while the checksum covers the type and the data. `type` must
  // have four characters.
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put32(out, static_cast<std::uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

std::string DemoImage::png(const std::string& name, int width, int height) {
  // Each channel takes seven bits of the hash and lies between 96 and 223: a hash of 0x010203
  // gives red 99, green 98, blue 97.
  const std::size_t h = std::hash<std::string>{}(name);
  // Muted colours, never too dark.
  return solidPng(width, height, static_cast<std::uint8_t>(96 + (h & 0x7f)),
                  static_cast<std::uint8_t>(96 + ((h >> 8) & 0x7f)),
                  static_cast<std::uint8_t>(96 + ((h >> 16) & 0x7f)));
}

std::string DemoImage::solidPng(int width, int height, std::uint8_t r, std::uint8_t g,
                                std::uint8_t b) {
  if (width <= 0 || height <= 0) return {};
  std::string raw;
  // Each row is one filter byte plus three bytes a pixel, so 64 by 64 takes 64 * 193 = 12352
  // bytes.
  raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // filter: none
    for (int x = 0; x < width; ++x) {
      raw += static_cast<char>(r);
      raw += static_cast<char>(g);
      raw += static_cast<char>(b);
    }
  }
  // Starts as the worst-case size for the buffer; compress() then sets it to the bytes really
  // written, and only those go into IDAT.
  uLongf packedLen = compressBound(static_cast<uLong>(raw.size()));
  std::vector<Bytef> packed(packedLen);
  if (compress(packed.data(), &packedLen, reinterpret_cast<const Bytef*>(raw.data()),
               static_cast<uLong>(raw.size())) != Z_OK)
    return {};

  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put32(ihdr, static_cast<std::uint32_t>(width));
  put32(ihdr, static_cast<std::uint32_t>(height));
  // The explicit length keeps the zero bytes, which would otherwise end the string early.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packedLen));
  chunk(out, "IEND", std::string());
  return out;
}

}  // namespace sandbox
