#pragma once
// The state of one group or chatroom record, guarded by its own recursive
// mutex. Getters hand out copies taken under the lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "im/groups/data/QXGroupSetting.h"

namespace quillon {

class QXGroupPrivate {
 public:
  using NameList = std::vector<std::string>;

  QXGroupPrivate(const std::string& id, int32_t isChatroom);
  virtual ~QXGroupPrivate();
  QXGroupPrivate(const QXGroupPrivate&) = delete;
  QXGroupPrivate& operator=(const QXGroupPrivate&) = delete;

  int32_t isChatroom() const { return isChatroom_; }
  const std::string& id() const { return id_; }  // fixed at construction

  std::string subject() const;
  void setSubject(const std::string& v);
  std::string description() const;
  void setDescription(const std::string& v);
  std::string owner() const;
  void setOwner(const std::string& v);
  int32_t membersCount() const;
  void setMembersCount(int32_t v);
  bool isMessageBlocked() const;
  void setMessageBlocked(bool v);

  std::optional<QXGroupSetting> setting() const;
  std::optional<NameList> members() const;
  std::optional<NameList> bans() const;

  // Given one while the record has one: its values move into the record's
  // own object. Given none: the record's object goes. The record without
  // one adopts what is given.
  void setGroupSetting(std::unique_ptr<QXGroupSetting> setting);
  void setMembers(std::unique_ptr<NameList> members);
  void setBans(std::unique_ptr<NameList> bans);
  // Appends to the member list when there is one; the count rises always.
  void addMember(const std::string& name);

  std::recursive_mutex& mutex() const { return lock_; }

 private:
  mutable std::recursive_mutex lock_;
  const int32_t isChatroom_;
  const std::string id_;
  std::string subject_;
  std::string description_;
  std::string owner_;
  std::unique_ptr<QXGroupSetting> setting_;
  int32_t membersCount_ = 0;
  bool isMessageBlocked_ = false;
  std::unique_ptr<NameList> members_;
  std::unique_ptr<NameList> bans_;
};

class QXChatroomPrivate : public QXGroupPrivate {
 public:
  explicit QXChatroomPrivate(const std::string& id) : QXGroupPrivate(id, 1) {}
};

}  // namespace quillon
