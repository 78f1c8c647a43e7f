/*
 * Turns a machine identifier into the model name used in log records by scanning a fixed table for
 * an exact match. The overload without arguments passes the result of platform() through the same
 * scan, so both ways in give the same name for the same identifier. No state is kept between
 * calls.
 */
#include "app/DeviceHelper.h"

#include <string_view>
#include <utility>

#include "kit/Additions/DeviceAdditions.h"

namespace app::device {

namespace {

// Several identifiers share a name ("iPhone3,1" and "iPhone3,2"), so a name cannot be turned back
// into its identifier.
constexpr std::pair<std::string_view, std::string_view> kNames[] = {
    {"iPhone1,1", "iPhone 2G"},
    {"iPhone1,2", "iPhone 3G"},
    {"iPhone2,1", "iPhone 3GS"},
    {"iPhone3,1", "iPhone 4"},
    {"iPhone3,2", "iPhone 4"},
    {"iPhone3,3", "iPhone 4 (CDMA)"},
    {"iPhone4,1", "iPhone 4S"},
    {"iPhone5,1", "iPhone 5"},
    {"iPhone5,2", "iPhone 5 (GSM+CDMA)"},
    {"iPhone6,1", "iPhone 5s"},
    {"iPhone6,2", "iPhone 5s"},
    {"iPhone7,1", "iPhone 6Plus"},
    {"iPhone7,2", "iPhone 6"},
    {"iPod1,1", "iPod Touch (1 Gen)"},
    {"iPod2,1", "iPod Touch (2 Gen)"},
    {"iPod3,1", "iPod Touch (3 Gen)"},
    {"iPod4,1", "iPod Touch (4 Gen)"},
    {"iPod5,1", "iPod Touch (5 Gen)"},
    {"iPad1,1", "iPad"},
    {"iPad1,2", "iPad 3G"},
    {"iPad2,1", "iPad 2 (WiFi)"},
    {"iPad2,2", "iPad 2"},
    {"iPad2,3", "iPad 2 (CDMA)"},
    {"iPad2,4", "iPad 2"},
    {"iPad2,5", "iPad Mini (WiFi)"},
    {"iPad2,6", "iPad Mini"},
    {"iPad2,7", "iPad Mini (GSM+CDMA)"},
    {"iPad3,1", "iPad 3 (WiFi)"},
    {"iPad3,2", "iPad 3 (GSM+CDMA)"},
    {"iPad3,3", "iPad 3"},
    {"iPad3,4", "iPad 4 (WiFi)"},
    {"iPad3,5", "iPad 4"},
    {"iPad3,6", "iPad 4 (GSM+CDMA)"},
    {"i386", "Simulator"},
    {"x86_64", "Simulator"},
};

}  // namespace

std::string platform() {
  return ov::device::devicePlatform();
}

// "iPhone7,2" gives "iPhone 6", while "iPhone8,1" has no row and comes back unchanged.
std::string platformString(const std::string& identifier) {
  for (const auto& [id, name] : kNames)
    if (id == identifier)
      return std::string(name);
  return identifier;
}

std::string platformString() {
  return platformString(platform());
}

}  // namespace app::device
