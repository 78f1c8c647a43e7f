#pragma once
// An error of the client interface: a code and a description.

#include <cstdint>
#include <string>

struct QXError {
  int64_t code = 0;
  std::string errorDescription;
};
