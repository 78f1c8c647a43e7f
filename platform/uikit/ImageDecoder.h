#pragma once

#include <cstdint>

namespace ui::detail {
// The bytes the picture decoder (ImageDecoder.cpp) has asked for so far.
uint64_t decoderBytes();
}  // namespace ui::detail
