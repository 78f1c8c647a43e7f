#pragma once
// The app's own dictionary additions. objectForNULLKey / valueForNULLKey are
// the kit's (brought in below).

#include <optional>
#include <string>

#include "kit/Additions/DictionaryAdditions.h"

namespace app::dict {

using ov::dict::objectForNULLKey;
using ov::dict::valueForNULLKey;

// The dictionary as compact JSON text; nullopt when it holds a value JSON
// cannot carry.
std::optional<std::string> dataFromDictionaryObject(const ns::Value& dict);

}  // namespace app::dict
