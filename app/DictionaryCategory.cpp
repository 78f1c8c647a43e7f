/*
 * Writes a dictionary as JSON text and turns a failed write into nullopt.
 */
#include "app/DictionaryCategory.h"

#include "platform/foundation/JSON.h"

namespace app::dict {

std::optional<std::string> dataFromDictionaryObject(const ns::Value& dict) {
  auto text = ns::JSON::write(dict);
  if (!text.ok())
    return std::nullopt;
  return *text;
}

}  // namespace app::dict
