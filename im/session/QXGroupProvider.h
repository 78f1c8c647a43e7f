#pragma once
// What the receiving side of the chat manager asks of the group manager: a
// group's details from the server, and entering a group into the user's
// joined groups. The group manager implements it; the chat manager holds it
// without owning it (setGroupManager).

#include <memory>
#include <string>

#include "im/runtime/QXError.h"

namespace quillon {

class QXGroup;

class QXGroupProvider {
 public:
  virtual ~QXGroupProvider() = default;
  // The group with its details (and members when asked) from the server;
  // the error is set when they could not be read (the group may still come).
  virtual std::shared_ptr<QXGroup> fetchGroupInfo(const std::string& groupId, QXError& error,
                                                  bool includeMembers) = 0;
  // Enters the group into the joined groups (an entry held for its id
  // stays), stores it and reports the new list.
  virtual void addMyGroup(const std::shared_ptr<QXGroup>& group) = 0;
};

}  // namespace quillon
