#include "im/groups/data/QXGroupPrivate.h"

namespace quillon {

using Lock = std::lock_guard<std::recursive_mutex>;

QXGroupPrivate::QXGroupPrivate(const std::string& id, int32_t isChatroom)
    : isChatroom_(isChatroom), id_(id) {}

QXGroupPrivate::~QXGroupPrivate() = default;

std::string QXGroupPrivate::subject() const {
  Lock lk(lock_);
  return subject_;
}
void QXGroupPrivate::setSubject(const std::string& v) {
  Lock lk(lock_);
  subject_ = v;
}
std::string QXGroupPrivate::description() const {
  Lock lk(lock_);
  return description_;
}
void QXGroupPrivate::setDescription(const std::string& v) {
  Lock lk(lock_);
  description_ = v;
}
std::string QXGroupPrivate::owner() const {
  Lock lk(lock_);
  return owner_;
}
void QXGroupPrivate::setOwner(const std::string& v) {
  Lock lk(lock_);
  owner_ = v;
}
int32_t QXGroupPrivate::membersCount() const {
  Lock lk(lock_);
  return membersCount_;
}
void QXGroupPrivate::setMembersCount(int32_t v) {
  Lock lk(lock_);
  membersCount_ = v;
}
bool QXGroupPrivate::isMessageBlocked() const {
  Lock lk(lock_);
  return isMessageBlocked_;
}
void QXGroupPrivate::setMessageBlocked(bool v) {
  Lock lk(lock_);
  isMessageBlocked_ = v;
}

std::optional<QXGroupSetting> QXGroupPrivate::setting() const {
  Lock lk(lock_);
  if (!setting_)
    return std::nullopt;
  return QXGroupSetting(setting_->style, setting_->maxUsers);
}

std::optional<QXGroupPrivate::NameList> QXGroupPrivate::members() const {
  Lock lk(lock_);
  if (!members_)
    return std::nullopt;
  return *members_;
}

std::optional<QXGroupPrivate::NameList> QXGroupPrivate::bans() const {
  Lock lk(lock_);
  if (!bans_)
    return std::nullopt;
  return *bans_;
}

void QXGroupPrivate::setGroupSetting(std::unique_ptr<QXGroupSetting> setting) {
  Lock lk(lock_);
  if (setting && setting_) {
    setting_->style = setting->style;
    setting_->maxUsers = setting->maxUsers;
  } else {
    setting_ = std::move(setting);
  }
}

namespace {
void takeOver(std::unique_ptr<QXGroupPrivate::NameList>& mine,
              std::unique_ptr<QXGroupPrivate::NameList> given) {
  if (given && mine) {
    *mine = std::move(*given);
  } else {
    mine = std::move(given);
  }
}
}  // namespace

void QXGroupPrivate::setMembers(std::unique_ptr<NameList> members) {
  Lock lk(lock_);
  takeOver(members_, std::move(members));
}

void QXGroupPrivate::setBans(std::unique_ptr<NameList> bans) {
  Lock lk(lock_);
  takeOver(bans_, std::move(bans));
}

void QXGroupPrivate::addMember(const std::string& name) {
  Lock lk(lock_);
  if (members_)
    members_->push_back(name);
  ++membersCount_;
}

}  // namespace quillon
