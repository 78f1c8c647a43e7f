#pragma once
// Receiver of contact (roster) events (implemented by the contact manager).

#include <string>

namespace quillon::protocol {

class JID;

class RosterEventHandler {
 public:
  virtual ~RosterEventHandler() = default;
  // operation is the RosterBody operation (-1 when absent).
  virtual void handleRosterEvent(int operation,
                                 const JID& from,
                                 const std::string& reason,
                                 const std::string& rosterVer) = 0;
};

}  // namespace quillon::protocol
