/*
 * Draws 16 random bytes, stamps the version and variant bits, and prints them as grouped hex.
 */
#include "platform/foundation/UUID.h"

#include <openssl/rand.h>

#include <random>

namespace ns {

std::string UUID::uuidString() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    std::random_device rd;
    for (unsigned char& c : b)
      c = static_cast<unsigned char>(rd());
  }
  // Clears the high four bits, then sets them: 0xA7 becomes 0x47.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Bytes 4, 6, 8 and 10 each begin a new group.
    if (i == 4 || i == 6 || i == 8 || i == 10)
      out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
  return out;
}

}  // namespace ns
