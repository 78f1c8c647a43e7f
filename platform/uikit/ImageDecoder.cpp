// The picture decoder, stb_image from the distribution, built here on its
// own (never batched with other files, which its settings would reach) so
// that a sanitizer build may treat it as the system's libraries are treated
// (tests/sanitizers/Sanitizers.cmake).
#include "platform/uikit/ImageDecoder.h"

#include <atomic>
#include <cstdlib>

namespace {
// The decoder allocates through these, so what it asks for can be counted.
std::atomic<uint64_t> gDecoderBytes{0};
void* countedMalloc(size_t n) {
  gDecoderBytes += n;
  return std::malloc(n);
}
void* countedRealloc(void* p, size_t n) {
  gDecoderBytes += n;
  return std::realloc(p, n);
}
}  // namespace

uint64_t ui::detail::decoderBytes() { return gDecoderBytes; }

// Only the formats the app receives: every other loader stays out of the
// program, so bytes from outside never reach it.
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_GIF
#define STBI_MALLOC(sz) countedMalloc(sz)
#define STBI_REALLOC(p, newsz) countedRealloc(p, newsz)
#define STBI_FREE(p) std::free(p)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO_WARNINGS
#include <stb/stb_image.h>
