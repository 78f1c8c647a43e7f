#pragma once
// A group record: a small public object over its private state, which the
// managers and the database work on directly.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "im/groups/data/QXGroupPrivate.h"
#include "im/storage/QXBaseObject.h"

namespace quillon {

class QXGroup : public QXBaseObject {
 public:
  enum QXGroupLeaveReason : int32_t { BE_KICKED = 0, DESTROYED = 1 };

  // Empty texts, no setting, no lists, count 0, not blocked.
  explicit QXGroup(const std::string& groupId);
  ~QXGroup() override;

  std::string groupId() const { return d_->id(); }
  std::string groupSubject() const { return d_->subject(); }
  std::string groupDescription() const { return d_->description(); }
  std::string groupOwner() const { return d_->owner(); }
  std::optional<QXGroupSetting> groupSetting() const { return d_->setting(); }
  int32_t groupMembersCount() const { return d_->membersCount(); }
  bool isMessageBlocked() const { return d_->isMessageBlocked(); }
  std::optional<std::vector<std::string>> groupMembers() const { return d_->members(); }
  std::optional<std::vector<std::string>> groupBans() const { return d_->bans(); }

  QXGroupPrivate& getPrivate() const { return *d_; }

 private:
  std::unique_ptr<QXGroupPrivate> d_;
};

}  // namespace quillon
