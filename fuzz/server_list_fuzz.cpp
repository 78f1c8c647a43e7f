// fuzz-links: qx_session
// fuzz-dict: json_numbers.dict
// The server list as a server could send it: read into hosts or refused,
// never a crash, however it nests.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzDictionary.h"
#include "im/session/QXDNSManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without a configuration manager nothing is saved or read from disk.
  static quillon::QXDNSManager dns(nullptr);
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto error = dns.parseDnsServer(text, false);
  if (!error)
    std::abort();
  if (error->code == quillon::QXError::QX_NO_ERROR) {
    quillon::QXDNSManager::QXHost host;
    dns.getHost(quillon::QXDNSManager::MSYNC_IM, host);
    dns.getHost(quillon::QXDNSManager::REST, host);
  }
  return 0;
}
