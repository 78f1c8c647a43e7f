/*
 * Reads a group's properties out of the core group and converts them to the interface's texts,
 * name lists and options. Lookup by id and the push state are different: both go through the
 * shared client's group manager, so they depend on its login.
 */
#include "im/client/QXGroup.h"

#include <algorithm>

#include "im/client/QXClient.h"
#include "im/client/QXGroupManager.h"
#include "im/client/QXGroupOptions.h"
#include "im/client/QXStringUtil.h"
#include "im/groups/data/QXGroup.h"
#include "im/groups/data/QXGroupSetting.h"

namespace {

// Converts the names in place in its own copy of the list. A missing list stays missing and an
// empty one stays empty, so callers can tell the two apart.
std::optional<QXGroup::Names> convertedNames(std::optional<std::vector<std::string>> names) {
  if (!names)
    return std::nullopt;
  for (auto& name : *names)
    name = QXStringUtil::stdToNSString(name);
  return names;
}

}  // namespace

std::shared_ptr<QXGroup> QXGroup::groupWithId(const std::string& groupId) {
  // The downcast reaches _getGroupWithId on the concrete manager; a missing manager, or one of
  // another class, ends in nullptr.
  auto manager = std::dynamic_pointer_cast<QXGroupManager>(QXClient::sharedClient().groupManager());
  return manager ? manager->_getGroupWithId(groupId) : nullptr;
}

std::shared_ptr<QXGroup> QXGroup::groupWithCoreImpl(std::shared_ptr<quillon::QXGroup> impl) {
  return impl ? initWithCoreImpl(std::move(impl)) : nullptr;
}

std::shared_ptr<QXGroup> QXGroup::initWithCoreImpl(std::shared_ptr<quillon::QXGroup> impl) {
  // std::make_shared cannot reach the private constructor, hence the plain new.
  return std::shared_ptr<QXGroup>(new QXGroup(std::move(impl)));
}

std::vector<std::shared_ptr<QXGroup>> QXGroup::groupsWithCoreImpls(
    const std::vector<std::shared_ptr<quillon::QXGroup>>& impls) {
  std::vector<std::shared_ptr<QXGroup>> groups;
  groups.reserve(impls.size());
  for (const auto& impl : impls) {
    if (auto group = groupWithCoreImpl(impl))
      groups.push_back(std::move(group));
  }
  return groups;
}

quillon::QXGroupSetting QXGroup::translateGroupSetting(
    const std::shared_ptr<QXGroupOptions>& options) {
  if (!options)
    return quillon::QXGroupSetting(QXGroupOptions::kPrivateOnlyOwnerInvite,
                                   static_cast<int32_t>(QXGroupOptions::kDefaultMaxUsersCount));
  return quillon::QXGroupSetting(options->style(), static_cast<int32_t>(options->maxUsersCount()));
}

std::optional<std::string> QXGroup::groupId() const {
  return QXStringUtil::coreText(impl_, &quillon::QXGroup::groupId);
}

std::optional<std::string> QXGroup::subject() const {
  return QXStringUtil::coreText(impl_, &quillon::QXGroup::groupSubject);
}

std::optional<std::string> QXGroup::description() const {
  return QXStringUtil::coreText(impl_, &quillon::QXGroup::groupDescription);
}

std::optional<std::string> QXGroup::owner() const {
  return QXStringUtil::coreText(impl_, &quillon::QXGroup::groupOwner);
}

int64_t QXGroup::occupantsCount() const {
  return impl_ ? impl_->groupMembersCount() : 0;
}

std::shared_ptr<QXGroupOptions> QXGroup::setting() const {
  const auto core = impl_ ? impl_->groupSetting() : std::nullopt;
  if (!core)
    return nullptr;
  auto options = std::make_shared<QXGroupOptions>();
  options->setStyle(core->style);
  options->setMaxUsersCount(core->maxUsers);
  return options;
}

std::optional<QXGroup::Names> QXGroup::members() const {
  return impl_ ? convertedNames(impl_->groupMembers()) : std::nullopt;
}

std::optional<QXGroup::Names> QXGroup::bans() const {
  return impl_ ? convertedNames(impl_->groupBans()) : std::nullopt;
}

std::optional<QXGroup::Names> QXGroup::occupants() const {
  auto names = members();
  if (!names)
    return std::nullopt;
  const auto owner = this->owner();
  // The owner goes in front without a search for a repeat: owner a with members b and c gives a,
  // b, c. Without a member list there are no occupants, even when the owner is known.
  if (owner && !owner->empty())
    names->insert(names->begin(), *owner);
  return names;
}

bool QXGroup::isBlocked() const {
  return impl_ && impl_->isMessageBlocked();
}

bool QXGroup::isPublic() const {
  const auto core = impl_ ? impl_->groupSetting() : std::nullopt;
  // A group without a setting counts as not public.
  return core && (core->style == QXGroupOptions::kPublicJoinNeedApproval ||
                  core->style == QXGroupOptions::kPublicOpenJoin);
}

bool QXGroup::isPushNotificationEnabled() const {
  auto manager = QXClient::sharedClient().groupManager();
  const auto ignored = manager ? manager->getAllIgnoredGroupIds() : std::nullopt;
  const auto id = groupId();
  // Enabled is the default: no manager, no login, no stored list or no group id all give true, and
  // only an id found in the list gives false.
  return !ignored || !id || std::find(ignored->begin(), ignored->end(), *id) == ignored->end();
}
