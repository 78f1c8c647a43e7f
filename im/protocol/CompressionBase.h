#pragma once
// Payload compressor of the frame codec.

#include <string>

namespace quillon::protocol {

class CompressionBase {
 public:
  explicit CompressionBase(int type) : type_(type) {}
  virtual ~CompressionBase() = default;

  // True and output replaced, or false and output untouched.
  virtual bool compress(const std::string& input, std::string& output) = 0;
  virtual bool uncompress(const std::string& input, std::string& output) = 0;
  virtual void reset() = 0;

  // The compression type this compressor implements (Provision's compress type).
  int type() const { return type_; }

 private:
  int type_;
};

}  // namespace quillon::protocol
