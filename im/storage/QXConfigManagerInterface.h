#pragma once
// What the database reads of the core's configuration manager, which lives
// in a higher layer and implements this.

namespace quillon {

class QXConfigManagerInterface {
 public:
  virtual ~QXConfigManagerInterface() = default;
  // The sort-by-server-time flag of the chat configs: when true, messages
  // are ordered and compared by their server time, else by their local time.
  virtual bool sortMessageByServerTime() const = 0;
};

}  // namespace quillon
