#pragma once
// The group manager's operations offered to the client interface.

#include "im/session/QXGroupManagerListener.h"

namespace quillon {

class QXGroupManagerInterface {
 public:
  virtual ~QXGroupManagerInterface() = default;
  // Listeners are borrowed and held once however often they are added.
  virtual void addListener(QXGroupManagerListener* listener) = 0;
  virtual void removeListener(QXGroupManagerListener* listener) = 0;
  virtual void clearListeners() = 0;
};

}  // namespace quillon
