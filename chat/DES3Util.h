#pragma once
// The cipher of the IM password that the app API hands out: 3DES (three
// keys) in CBC mode with PKCS#7 padding, carried as standard Base64. Key and
// IV are the settings of StartupSettings. No state; any thread.

#include <string>

class DES3Util {
 public:
  // The UTF-8 text enciphered in `base64`; "" when the text is not Base64,
  // does not decipher with the key and IV, or is not UTF-8.
  static std::string decrypt(const std::string& base64);
  // `text` enciphered, as Base64 with padding ("" only if the key or IV
  // setting has the wrong length).
  static std::string encrypt(const std::string& text);
};
