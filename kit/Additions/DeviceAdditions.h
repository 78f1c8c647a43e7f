#pragma once
// What the app knows about the device: the kit's device id (a UUID kept in
// user defaults "uuidimei" and in the keychain, service "MyIMei" account
// "OnlyID", so it survives reinstalling the app), the hardware model
// identifier and its marketing name, IPv4 addresses of named interfaces,
// device-kind tests, the system version, hardware figures and disk space.
//
// The model identifier is a stand-in value: it defaults to this machine's
// architecture, and tests may set it. The system version is the device's
// (ui::Device, "9.3" unless set).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace ov::device {

inline constexpr const char* kDeviceIdDefaultsKey = "uuidimei";
inline constexpr const char* kDeviceIdKeychainService = "MyIMei";
inline constexpr const char* kDeviceIdKeychainAccount = "OnlyID";

// The defaults value when not empty, else the keychain value when not empty
// (not copied back to the defaults), else a new id from saveIMei().
std::string getDeviceIMei();
// Makes a new id, stores it in the keychain (a failure there is ignored) and
// in the defaults, synchronises them and answers it.
std::string saveIMei();

// "iPhone7,2"-style identifier.
std::string devicePlatform();
void setDevicePlatform(std::optional<std::string> identifier);  // nullopt: the default
// Marketing name of the identifier; unknown identifiers come back unchanged.
std::string devicePlatformString();
std::string platformString(const std::string& identifier);

bool isiPad();
bool isiPhone();
bool isiPod();
bool isAppleTV();
bool isAppleWatch();
bool isSimulator();

// The device's model name ("iPhone").
std::string model();
// System version text ("9.3"), its major number, and its value as a float.
std::string systemVersionText();
void setSystemVersionText(std::optional<std::string> version);  // nullopt: the default
int64_t iOSVersion();
float systemVersion();
// Compares two version texts as numbers: runs of digits by their value
// ("10.3" after "7.1", "7.01" equal to "7.1"), anything else character by
// character, a text that is a prefix of the other first. -1, 0 or 1.
int compareVersionText(const std::string& a, const std::string& b);
// The system version text is not empty and not earlier than `minimum`.
bool isSystemVersionAtLeast(const std::string& minimum);

// First IPv4 address of the interface, dotted decimal.
std::optional<std::string> ipAddressOfInterface(const std::string& interfaceName);
// Tests stand in for the phone's interfaces (a Linux machine has no "en0"):
// an overridden interface answers `address` (nullopt: it has none) instead of
// the machine's; clearInterfaceAddressOverrides() returns to the machine.
void overrideInterfaceAddress(const std::string& interfaceName, std::optional<std::string> address);
void clearInterfaceAddressOverrides();
std::optional<std::string> ipAddressWIFI();  // "en0"
std::optional<std::string> ipAddressCell();  // "pdp_ip0"

// Hardware figures by the phone's item numbers: 3 CPUs, 5 physical memory,
// 6 user memory, 15 CPU frequency, 23 bus frequency, 24 memory size (bytes,
// Hz); 0 when unknown.
uint64_t getSysInfo(int item);
uint64_t cpuFrequency();
uint64_t busFrequency();
uint64_t ramSize();
uint64_t cpuNumber();
uint64_t totalMemory();
uint64_t userMemory();

// Size and free size of the file system holding the app home, in bytes.
std::optional<uint64_t> totalDiskSpace();
std::optional<uint64_t> freeDiskSpace();

// Current Wi-Fi network information; none is available here.
std::optional<ns::Value> fetchSSIDInfo();

}  // namespace ov::device
