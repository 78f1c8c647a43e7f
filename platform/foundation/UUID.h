#pragma once
// Random (version 4) UUIDs as 36 upper-case characters, 8-4-4-4-12 (NSUUID).

#include <string>

namespace ns {

class UUID {
 public:
  static std::string uuidString();
};

}  // namespace ns
