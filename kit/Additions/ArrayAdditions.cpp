/*
 * Writes a value as JSON text, with failures returned as text in the same string.
 */
#include "kit/Additions/ArrayAdditions.h"

#include "platform/foundation/JSON.h"

namespace ov::array {

std::string arrayToJson(const ns::Value& array) {
  auto text = ns::JSON::write(array);
  return text.ok() ? *text : text.error().localizedDescription();
}

}  // namespace ov::array
