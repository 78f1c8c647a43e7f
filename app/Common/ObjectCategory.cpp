/*
 * Writes a dictionary or array as JSON text, turning both a wrong type and a failed write into
 * nullopt.
 */
#include "app/Common/ObjectCategory.h"

#include "platform/foundation/JSON.h"

namespace app::object {
std::optional<std::string> dataFromDictionaryObject(const ns::Value& value) {
  if (!value.isDictionary() && !value.isArray())
    return std::nullopt;
  auto r = ns::JSON::write(value);
  if (!r.ok())
    return std::nullopt;
  return r.value();
}
}  // namespace app::object
