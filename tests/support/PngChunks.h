#pragma once
// PNGs made by hand, chunk by chunk, so a test can build any kind (depths,
// palettes, tRNS, interlacing) or any fault (no image data, data beyond the
// rows, a lying header) without going through the encoder under test.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ovtest {

inline std::string bigEndian32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

inline std::string pngChunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return bigEndian32(static_cast<uint32_t>(data.size())) + body +
         bigEndian32(static_cast<uint32_t>(crc));
}

inline std::string pngSignature() {
  return std::string("\x89PNG\r\n\x1a\n", 8);
}

// The IHDR chunk: colour type 0 grey, 2 RGB, 3 palette, 4 grey and alpha,
// 6 RGBA; interlace 1 for Adam7.
inline std::string pngHeaderChunk(uint32_t w,
                                  uint32_t h,
                                  int depth,
                                  int colorType,
                                  int interlace = 0) {
  return pngChunk("IHDR", bigEndian32(w) + bigEndian32(h) + static_cast<char>(depth) +
                              static_cast<char>(colorType) + std::string(2, '\0') +
                              static_cast<char>(interlace));
}

// zlib's stream of `raw` (filtered rows, filter bytes included).
inline std::string zlibOf(const std::string& raw, int level = Z_DEFAULT_COMPRESSION) {
  std::string packed(compressBound(static_cast<uLong>(raw.size())), '\0');
  uLongf size = static_cast<uLongf>(packed.size());
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), level);
  packed.resize(size);
  return packed;
}

// A zlib stream of `raw` followed by `hidden` zero bytes, so it inflates to
// far more than the rows a header announces: 1 GiB hidden costs about 1 MB.
// Made in a moment, without deflating the zeros: after a full flush, every
// MiB of zeros compresses to the same bytes, which are repeated.
inline std::string zlibWithHiddenZeros(const std::string& raw, uint64_t hidden) {
  constexpr uInt kPiece = 1 << 20;
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  std::vector<Bytef> out(compressBound(static_cast<uLong>(raw.size()) + 2 * kPiece) + 64);
  auto deflateSome = [&](const Bytef* in, uInt n, int flush) {
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = n;
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    return std::string(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
  };
  std::string stream =
      deflateSome(reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size()),
                  Z_FULL_FLUSH);
  const std::vector<Bytef> zeros(kPiece, 0);
  uLong adler = adler32(1, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size()));
  const uLong pieceAdler = adler32(1, zeros.data(), kPiece);
  const uint64_t whole = hidden / kPiece;
  if (whole > 0) {
    const std::string piece = deflateSome(zeros.data(), kPiece, Z_FULL_FLUSH);
    for (uint64_t i = 0; i < whole; ++i) {
      stream += piece;
      adler = adler32_combine(adler, pieceAdler, kPiece);
    }
  }
  const uInt rest = static_cast<uInt>(hidden % kPiece);
  stream += deflateSome(zeros.data(), rest, Z_FINISH);
  deflateEnd(&z);
  // deflate's own trailer counted only what it saw: replace it.
  stream.resize(stream.size() - 4);
  adler = adler32_combine(adler, adler32(1, zeros.data(), rest), rest);
  return stream + bigEndian32(static_cast<uint32_t>(adler));
}

// A whole PNG: header, the chunks before the data (PLTE, tRNS...), the
// compressed data in one IDAT, the end.
inline std::string pngFile(const std::string& headerChunk,
                           const std::string& compressed,
                           const std::string& before = "") {
  return pngSignature() + headerChunk + before + pngChunk("IDAT", compressed) +
         pngChunk("IEND", "");
}

}  // namespace ovtest
