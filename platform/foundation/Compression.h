#pragma once
// gzip and zlib streams on zlib. Decompression takes an output cap so a small
// hostile stream cannot make us allocate without bound; going over the cap,
// a damaged stream and a truncated stream all give nullopt.

#include <cstddef>
#include <optional>

#include "platform/foundation/Data.h"

namespace ns::compression {

enum class Format {
  Gzip,  // gzip wrapper (window bits 15 + 16)
  Zlib,  // zlib wrapper (window bits 15)
  Raw,   // bare deflate (window bits -15)
  Auto,  // inflate only: gzip or zlib by header (15 + 32)
};

constexpr size_t kDefaultMaxOutput = 64u << 20;

// Default level, memory level 8. Empty input gives empty output. Format::Auto
// compresses as zlib.
std::optional<Data> deflate(const Data& in, Format format, int level = -1);
std::optional<Data> inflate(const Data& in, Format format, size_t maxOutput = kDefaultMaxOutput);

inline std::optional<Data> gzipCompress(const Data& in) {
  return deflate(in, Format::Gzip);
}
inline std::optional<Data> gzipDecompress(const Data& in, size_t maxOutput = kDefaultMaxOutput) {
  return inflate(in, Format::Auto, maxOutput);
}
inline std::optional<Data> zlibCompress(const Data& in) {
  return deflate(in, Format::Zlib);
}
inline std::optional<Data> zlibDecompress(const Data& in, size_t maxOutput = kDefaultMaxOutput) {
  return inflate(in, Format::Zlib, maxOutput);
}

}  // namespace ns::compression
