#pragma once
// JSON text of a dictionary or array (how the API client logs replies).

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace app::object {
// Compact UTF-8 JSON; nullopt for a value that is not a JSON dictionary or array.
std::optional<std::string> dataFromDictionaryObject(const ns::Value& value);
}  // namespace app::object
