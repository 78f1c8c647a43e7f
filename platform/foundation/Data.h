#pragma once
// Byte buffers (NSData): a std::string holding raw bytes. Embedded NULs are fine.

#include <string>

namespace ns {

using Data = std::string;

}  // namespace ns
