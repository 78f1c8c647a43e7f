#pragma once
// What the database reads of the core's configuration manager, which lives
// in a higher layer and implements this.

#include <string>

namespace quillon {

class QXConfigManagerInterface {
 public:
  virtual ~QXConfigManagerInterface() = default;
  // The sort-by-server-time flag of the chat configs: when true, messages
  // are ordered and compared by their server time, else by their local time.
  virtual bool sortMessageByServerTime() const = 0;
  // scheme "://" address of the current (or next) REST host, with the app
  // key's path when asked; empty when there is none (the default).
  virtual std::string restBaseUrl(bool /*withAppKey*/, bool /*useNextHost*/) { return {}; }
  // The REST "Authorization" header value, with a new token when asked.
  virtual std::string authorizationHeaderValue(bool /*refetch*/) { return {}; }
};

}  // namespace quillon
