/*
 * Answers questions about the device from several sources: stored settings and the keychain for
 * the id, system calls for the model, addresses, memory and disk, and ui::Device for the system
 * version. The model identifier and the interface addresses can be replaced by set values, which
 * are looked up before the system is asked. Those replacements are the shared state here and are
 * guarded by one mutex. Failures come back as 0, nullopt or a fallback value, not as exceptions
 * thrown by this code.
 */
#include "kit/Additions/DeviceAdditions.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>

#include "kit/OVKeychain.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Device.h"

namespace ov::device {
namespace {

// Guards the two variables below. It is not recursive, so no function that takes it may be called
// while it is held.
std::mutex gMu;
std::optional<std::string> gPlatform;
// An entry holding nullopt means the interface has no address; a missing entry means the system is
// asked.
std::map<std::string, std::optional<std::string>> gInterfaceOverrides;

bool platformBeginsWith(const char* prefix) {
  // Searching backwards from position 0 can match only at the start, so the rest of the text is
  // not scanned.
  return devicePlatform().rfind(prefix, 0) == 0;
}

uint64_t cpuMHzFromProc() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // Takes the first matching line, so one processor stands for all. The number after the colon
    // is in MHz: "cpu MHz : 2400.000" gives 2400000000 Hz. Without such a line the answer is 0.
    if (line.rfind("cpu MHz", 0) == 0) {
      auto colon = line.find(':');
      if (colon != std::string::npos)
        return static_cast<uint64_t>(std::strtod(line.c_str() + colon + 1, nullptr) * 1e6);
    }
  }
  return 0;
}

uint64_t physicalMemory() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long size = sysconf(_SC_PAGESIZE);
  // sysconf answers -1 for an unknown figure. Testing before the cast keeps that from turning into
  // a huge unsigned number, and widening first lets the product exceed the range of a 32-bit long.
  return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : 0;
}

std::optional<struct statvfs> homeFileSystem() {
  // The nearest folder that exists: asking for the space never makes one.
  std::string path = ns::AppHome::rootPath();
  // Walks up one folder at a time: a missing "/a/b" leads to "/a", and then to "/". Each turn
  // shortens the path, and the length test ends the loop at the root even if that is reported as
  // missing.
  while (!ns::FileManager::exists(path) && path.size() > 1) {
    auto slash = path.find_last_of('/');
    path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  }
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0)
    return std::nullopt;
  return st;
}

}  // namespace

std::string getDeviceIMei() {
  auto defaults = ns::UserDefaults::standard();
  // The order matters: the defaults win over the keychain, and an empty text in either counts as
  // absent. Only when both lack an id is a new one made, so the same device keeps its id.
  if (auto saved = defaults->stringForKey(kDeviceIdDefaultsKey); saved && !saved->empty())
    return *saved;
  if (auto kept =
          OVKeychain::passwordForService(kDeviceIdKeychainService, kDeviceIdKeychainAccount);
      kept && !kept->empty())
    return *kept;
  return saveIMei();
}

// Makes a new id on every call, even if one is already stored, and overwrites the one in the
// defaults. Callers wanting the existing id should use getDeviceIMei().
std::string saveIMei() {
  std::string id = ns::UUID::uuidString();
  OVKeychain::setPassword(id, kDeviceIdKeychainService, kDeviceIdKeychainAccount);
  auto defaults = ns::UserDefaults::standard();
  defaults->setString(id, kDeviceIdDefaultsKey);
  defaults->synchronize();
  return id;
}

std::string devicePlatform() {
  {
    // The inner block releases the lock before the system call; the value is returned as a copy,
    // so a later setDevicePlatform() cannot affect it.
    std::lock_guard lk(gMu);
    if (gPlatform)
      return *gPlatform;
  }
  struct utsname u {};
  if (::uname(&u) == 0)
    return u.machine;
  // Reached only when uname fails; platformString() turns this value into "Simulator".
  return "x86_64";
}

void setDevicePlatform(std::optional<std::string> identifier) {
  std::lock_guard lk(gMu);
  gPlatform = std::move(identifier);
}

std::string platformString(const std::string& identifier) {
  // Built once, on the first call, and only read afterwards. Keys must match the whole identifier,
  // including the part after the comma.
  static const std::map<std::string, std::string> kNames = {
      {"iPhone1,1", "iPhone 2G"},
      {"iPhone1,2", "iPhone 3G"},
      {"iPhone2,1", "iPhone 3GS"},
      {"iPhone3,1", "iPhone 4 (GSM)"},
      {"iPhone3,2", "iPhone 4 (Rev. A)"},
      {"iPhone3,3", "iPhone 4 (CDMA)"},
      {"iPhone4,1", "iPhone 4S"},
      {"iPhone5,1", "iPhone 5 (GSM)"},
      {"iPhone5,2", "iPhone 5 (CDMA)"},
      {"iPhone5,3", "iPhone 5c (GSM)"},
      {"iPhone5,4", "iPhone 5c (Global)"},
      {"iPhone6,1", "iPhone 5s (GSM)"},
      {"iPhone6,2", "iPhone 5s (Global)"},
      {"iPhone7,1", "iPhone 6 Plus"},
      {"iPhone7,2", "iPhone 6"},
      {"iPhone8,1", "iPhone 6s"},
      {"iPhone8,2", "iPhone 6s Plus"},
      {"iPod1,1", "iPod Touch 1G"},
      {"iPod2,1", "iPod Touch 2G"},
      {"iPod3,1", "iPod Touch 3G"},
      {"iPod4,1", "iPod Touch 4G"},
      {"iPod5,1", "iPod Touch 5G"},
      {"iPod7,1", "iPod Touch 6G"},
      {"iPad1,1", "iPad 1"},
      {"iPad2,1", "iPad 2 (WiFi)"},
      {"iPad2,2", "iPad 2 (GSM)"},
      {"iPad2,3", "iPad 2 (CDMA)"},
      {"iPad2,4", "iPad 2 (32nm)"},
      {"iPad3,1", "iPad 3 (WiFi)"},
      {"iPad3,2", "iPad 3 (CDMA)"},
      {"iPad3,3", "iPad 3 (GSM)"},
      {"iPad3,4", "iPad 4 (WiFi)"},
      {"iPad3,5", "iPad 4 (GSM)"},
      {"iPad3,6", "iPad 4 (CDMA)"},
      {"iPad4,1", "iPad Air (WiFi)"},
      {"iPad4,2", "iPad Air (Cellular)"},
      {"iPad4,3", "iPad Air (China)"},
      {"iPad5,3", "iPad Air 2 (WiFi)"},
      {"iPad5,4", "iPad Air 2 (Cellular)"},
      {"iPad2,5", "iPad mini (WiFi)"},
      {"iPad2,6", "iPad mini (GSM)"},
      {"iPad2,7", "iPad mini (CDMA)"},
      {"iPad4,4", "iPad mini 2 (WiFi)"},
      {"iPad4,5", "iPad mini 2 (Cellular)"},
      {"iPad4,6", "iPad mini 2 (China)"},
      {"iPad4,7", "iPad mini 3 (WiFi)"},
      {"iPad4,8", "iPad mini 3 (Cellular)"},
      {"iPad4,9", "iPad mini 3 (China)"},
      {"iPad5,1", "iPad mini 4 (WiFi)"},
      {"iPad5,2", "iPad mini 4 (Cellular)"},
      {"iPad6,7", "iPad Pro (WiFi)"},
      {"iPad6,8", "iPad Pro (Cellular)"},
      {"AppleTV2,1", "Apple TV 2G"},
      {"AppleTV3,1", "Apple TV 3G"},
      {"AppleTV3,2", "Apple TV 3G"},
      {"AppleTV5,3", "Apple TV 4G"},
      {"Watch1,1", "Apple Watch 38mm"},
      {"Watch1,2", "Apple Watch 42mm"},
      {"i386", "Simulator"},
      {"x86_64", "Simulator"},
  };
  auto it = kNames.find(identifier);
  return it == kNames.end() ? identifier : it->second;
}

std::string devicePlatformString() {
  return platformString(devicePlatform());
}

bool isiPad() {
  return platformBeginsWith("iPad");
}
bool isiPhone() {
  return platformBeginsWith("iPhone");
}
bool isiPod() {
  return platformBeginsWith("iPod");
}
bool isAppleTV() {
  return platformBeginsWith("AppleTV");
}
bool isAppleWatch() {
  return platformBeginsWith("Watch");
}
// Needs whole-text equality, unlike the prefix tests above. With no identifier set, it is true on
// a machine whose architecture is x86_64.
bool isSimulator() {
  std::string p = devicePlatform();
  return p == "i386" || p == "x86_64";
}

std::string model() {
  return "iPhone";
}

std::string systemVersionText() {
  return ui::Device::current().systemVersion();
}

void setSystemVersionText(std::optional<std::string> version) {
  ui::Device::current().setSystemVersion(std::move(version));
}

// Parsing stops at the first character that is no digit, so "9.3" gives 9; text without a leading
// number gives 0.
int64_t iOSVersion() {
  return std::strtoll(systemVersionText().c_str(), nullptr, 10);
}

// Only the first two parts count: "9.3.5" gives 9.3. As a decimal fraction "9.10" becomes 9.1,
// which is below 9.3, so use compareVersionText() to order versions.
float systemVersion() {
  return std::strtof(systemVersionText().c_str(), nullptr);
}

int compareVersionText(const std::string& a, const std::string& b) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // The digit run starting at `i`, without its leading zeros; `i` moves past it.
  auto digits = [&](const std::string& s, size_t& i) {
    const size_t start = i;
    while (i < s.size() && isDigit(s[i]))
      ++i;
    // The search for a non-zero digit may run past the digit run, so it is capped at the end of
    // the run. "007" leaves "7", and "0" or "00" leaves an empty view, which makes all zeros
    // equal.
    const size_t first = std::min(s.find_first_not_of('0', start), i);
    return std::string_view(s).substr(first, i - first);
  };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      const std::string_view x = digits(a, i);
      const std::string_view y = digits(b, j);
      // Without leading zeros the longer run is the larger number: "10" against "7" is 2 digits
      // against 1. Runs of equal length order correctly as text, so no conversion can overflow.
      if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
      if (const int c = x.compare(y); c != 0)
        return c < 0 ? -1 : 1;
      // Both indexes already stand after their runs; falling through would compare and skip one
      // more character.
      continue;
    }
    if (a[i] != b[j])
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  // Everything shared was equal, so the text with something left is later: "9.3.0" comes after
  // "9.3".
  if (i < a.size())
    return 1;
  return j < b.size() ? -1 : 0;
}

bool isSystemVersionAtLeast(const std::string& minimum) {
  const std::string version = systemVersionText();
  // The empty test matters when `minimum` is empty too, since two empty texts compare as equal.
  return !version.empty() && compareVersionText(version, minimum) >= 0;
}

void overrideInterfaceAddress(const std::string& interfaceName,
                              std::optional<std::string> address) {
  std::lock_guard lk(gMu);
  gInterfaceOverrides[interfaceName] = std::move(address);
}

void clearInterfaceAddressOverrides() {
  std::lock_guard lk(gMu);
  gInterfaceOverrides.clear();
}

std::optional<std::string> ipAddressOfInterface(const std::string& interfaceName) {
  {
    std::lock_guard lk(gMu);
    // A stored nullopt is returned as it is, so an interface marked as having no address does not
    // fall back to the system.
    if (auto it = gInterfaceOverrides.find(interfaceName); it != gInterfaceOverrides.end())
      return it->second;
  }
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0)
    return std::nullopt;
  std::optional<std::string> found;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // Interfaces can be listed without an address, so the pointer is tested before its family is
    // read. One interface may have several entries; those that are not IPv4 are passed over.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name ||
        interfaceName != a->ifa_name)
      continue;
    char text[INET_ADDRSTRLEN] = {};
    auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
      // Copies the text out of the local buffer. Leaving by break rather than return lets the list
      // be freed below.
      found = text;
      break;
    }
  }
  ::freeifaddrs(list);
  return found;
}

std::optional<std::string> ipAddressWIFI() {
  return ipAddressOfInterface("en0");
}

std::optional<std::string> ipAddressCell() {
  return ipAddressOfInterface("pdp_ip0");
}

// Several public figures are thin calls into this switch. Items without a case answer 0, which is
// what busFrequency() gets with 23.
uint64_t getSysInfo(int item) {
  switch (item) {
    case 3: {
      long n = sysconf(_SC_NPROCESSORS_CONF);
      return n > 0 ? static_cast<uint64_t>(n) : 0;
    }
    case 5:
    case 24:
      return physicalMemory();
    case 6: {
      // Counts the pages available at the moment, so the answer changes between calls, unlike the
      // physical total.
      long pages = sysconf(_SC_AVPHYS_PAGES);
      long size = sysconf(_SC_PAGESIZE);
      return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : 0;
    }
    case 15:
      return cpuMHzFromProc();
    default:
      return 0;
  }
}

uint64_t cpuFrequency() {
  return getSysInfo(15);
}
uint64_t busFrequency() {
  return getSysInfo(23);
}
uint64_t ramSize() {
  return getSysInfo(24);
}
uint64_t cpuNumber() {
  return getSysInfo(3);
}
uint64_t totalMemory() {
  return getSysInfo(5);
}
uint64_t userMemory() {
  return getSysInfo(6);
}

std::optional<uint64_t> totalDiskSpace() {
  auto st = homeFileSystem();
  if (!st)
    return std::nullopt;
  // Block counts are in units of f_frsize; widening before multiplying avoids overflow where the
  // count type is narrow.
  return static_cast<uint64_t>(st->f_blocks) * st->f_frsize;
}

std::optional<uint64_t> freeDiskSpace() {
  auto st = homeFileSystem();
  if (!st)
    return std::nullopt;
  // f_bavail counts the blocks open to ordinary processes, leaving out those reserved for the
  // superuser.
  return static_cast<uint64_t>(st->f_bavail) * st->f_frsize;
}

std::optional<ns::Value> fetchSSIDInfo() {
  return std::nullopt;
}

}  // namespace ov::device
