#pragma once
// zlib (RFC 1950 stream) compression of frame payloads, compression type 1.
// Stateless: one object serves senders and the receiver at once.

#include <cstddef>
#include <string>

#include "im/protocol/CompressionBase.h"

namespace quillon::protocol {

class CompressionZlib : public CompressionBase {
 public:
  // Largest payload uncompress() produces; a larger one is a failure, so a
  // hostile frame cannot make the client allocate without bound.
  static constexpr size_t kMaxUncompressedSize = 16u * 1024 * 1024;

  CompressionZlib();

  // Default level into an area as large as the input: a payload that does not
  // shrink (small, incompressible or empty) fails and is sent plain.
  bool compress(const std::string& input, std::string& output) override;
  // Starts with an area three times the input and grows it until the stream
  // ends; fails on empty, corrupt or truncated input and beyond the cap.
  bool uncompress(const std::string& input, std::string& output) override;
  void reset() override;

  // uncompress() with another cap (tests of the cap).
  static bool uncompressBounded(const std::string& input, std::string& output, size_t maxSize);
};

}  // namespace quillon::protocol
