#pragma once

#include <map>
#include <string>
#include <vector>

namespace sandbox {

// The request signature the app's clients compute: the parameters sorted by
// key (plain byte order), written "k=v" and joined by "&", followed directly by
// the salt; MD5 of that text as 32 lower-case hex digits.
class RequestSignature {
 public:
  static std::string signedText(const std::map<std::string, std::string>& params,
                                const std::string& salt);
  static std::string sign(const std::map<std::string, std::string>& params, const std::string& salt);

  // Checks the "sig" field against the other fields. The keys in `unsignedKeys`
  // are added by the client after signing, but a caller may have set one of them
  // before (then it is signed too), so every combination of them is tried.
  static bool verify(const std::multimap<std::string, std::string>& fields, const std::string& salt,
                     const std::vector<std::string>& unsignedKeys);

  static std::string md5Hex(const std::string& data);
};

}  // namespace sandbox
