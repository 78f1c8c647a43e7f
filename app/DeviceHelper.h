#pragma once
// The device model names of the app's own log records: the machine
// identifier and the record's name for it. Names differ from the kit's
// marketing names (kit/Additions/DeviceAdditions.h) on purpose: the log
// server's reports group by these.

#include <string>

namespace app::device {

// The machine identifier ("iPhone7,2").
std::string platform();
// The record's name of an identifier; an unknown identifier is answered as it is.
std::string platformString(const std::string& identifier);
// The name of this device's identifier.
std::string platformString();

}  // namespace app::device
