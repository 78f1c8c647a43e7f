/*
 * Computes and checks the MD5 signature of request parameters. sign() hashes the text built by
 * signedText(); verify() rebuilds the parameters from the received fields and calls sign() for
 * different subsets until one matches.
 */
#include "tools/sandbox/RequestSignature.h"

#include <openssl/evp.h>

#include <algorithm>

namespace sandbox {

std::string RequestSignature::md5Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    // High half first, so the byte 0x3f becomes "3f" and the 16 bytes of an MD5 become 32 digits.
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xf];
  }
  return out;
}

std::string RequestSignature::signedText(const std::map<std::string, std::string>& params,
                                         const std::string& salt) {
  std::string text;
  // The map gives the key order. For b=2, a=1 and the salt "S" the text is "a=1&b=2S"; values go
  // in unescaped, and no "&" stands before the salt.
  for (const auto& [k, v] : params) {
    if (!text.empty()) text += '&';
    text += k + "=" + v;
  }
  return text + salt;
}

std::string RequestSignature::sign(const std::map<std::string, std::string>& params,
                                   const std::string& salt) {
  return md5Hex(signedText(params, salt));
}

bool RequestSignature::verify(const std::multimap<std::string, std::string>& fields,
                              const std::string& salt, const std::vector<std::string>& unsignedKeys) {
  auto sigIt = fields.find("sig");
  if (sigIt == fields.end() || sigIt->second.empty()) return false;
  std::map<std::string, std::string> all;
  for (const auto& [k, v] : fields)
    if (k != "sig") all.emplace(k, v);  // first value wins for repeated keys
  std::vector<std::string> present;
  for (const auto& k : unsignedKeys)
    if (all.count(k)) present.push_back(k);
  // Mask bit set: that unsigned key is left out. Try "all left out" first.
  const unsigned combos = 1u << present.size();
  for (unsigned i = 0; i < combos; ++i) {
    // The mask counts down as i goes up: with two such keys present, combos is 4 and the masks are
    // 3, 2, 1, 0. With none present there is a single try with mask 0. Each further key doubles
    // the hashes, so the list should stay short.
    const unsigned mask = (combos - 1) ^ i;
    auto params = all;
    for (std::size_t b = 0; b < present.size(); ++b)
      if (mask & (1u << b)) params.erase(present[b]);
    if (sign(params, salt) == sigIt->second) return true;
  }
  return false;
}

}  // namespace sandbox
