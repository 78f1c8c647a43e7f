/*
 * Converts text to base64 of its triple-DES ciphertext and back, both ways with the key and IV
 * from StartupSettings.
 */
#include "chat/DES3Util.h"

#include "app/StartupSettings.h"
#include "kit/Additions/DataAdditions.h"
#include "platform/foundation/Crypto.h"

std::string DES3Util::decrypt(const std::string& base64) {
  auto bytes = ov::data::dataWithBase64EncodedString(base64);
  if (!bytes || bytes->empty())
    return "";
  auto plain = ns::crypto::tripleDesDecrypt(*bytes, StartupSettings::imPasswordKey(),
                                            StartupSettings::imPasswordIv());
  // Failed decoding, decryption and UTF-8 conversion all end as "", which callers cannot tell from
  // an empty text.
  if (!plain)
    return "";
  return ov::data::utf8String(*plain).value_or("");
}

std::string DES3Util::encrypt(const std::string& text) {
  auto sealed = ns::crypto::tripleDesEncrypt(text, StartupSettings::imPasswordKey(),
                                             StartupSettings::imPasswordIv());
  return sealed ? ov::data::base64EncodedString(*sealed) : "";
}
