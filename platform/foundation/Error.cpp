/*
 * Builds errors that carry a readable text in their user info, and reads that text back or
 * composes a sentence from domain and code.
 */
#include "platform/foundation/Error.h"

namespace ns {

Error Error::withDescription(std::string domain, int64_t code, const std::string& description) {
  return Error(std::move(domain), code, Value::dict({{kLocalizedDescriptionKey, description}}));
}

std::string Error::localizedDescription() const {
  const Value& d = userInfo[kLocalizedDescriptionKey];
  if (d.isString())
    return d.string();
  return "The operation couldn\u2019t be completed. (" + domain + " error " + std::to_string(code) +
         ".)";
}

}  // namespace ns
