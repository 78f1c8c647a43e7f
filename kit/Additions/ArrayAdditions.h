#pragma once
// JSON text of arrays.

#include <string>

#include "platform/foundation/Value.h"

namespace ov::array {

// Compact JSON text of the array; a value that cannot be written answers the
// error's description instead.
std::string arrayToJson(const ns::Value& array);

}  // namespace ov::array
