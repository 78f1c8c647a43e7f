#pragma once
// A group as the app sees it: a view over one shared core group. It holds
// nothing else; every property reads the core group when it is called, so
// several QXGroup objects over one core group all show its current values.
// Groups are never cached: every answer and every event makes new objects,
// and the app compares groups by `groupId`. There is no way to make one
// directly: they come from the group manager, its events and `groupWithId`.
//
// Texts are absent (nullopt) where the core has none (no core group, or a
// text that is not UTF-8), so a missing group is told apart from an empty
// subject; lists and the setting are absent (nullopt, nullptr) when the core
// group has none.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillon {
class QXGroup;
class QXGroupSetting;
}  // namespace quillon
class QXGroupOptions;

class QXGroup {
 public:
  using Names = std::vector<std::string>;

  // The group of the id through the shared client's group manager; nullptr
  // when it is not logged in or the id is empty.
  static std::shared_ptr<QXGroup> groupWithId(const std::string& groupId);

  std::optional<std::string> groupId() const;
  std::optional<std::string> subject() const;
  std::optional<std::string> description() const;
  // The owner's user name.
  std::optional<std::string> owner() const;
  int64_t occupantsCount() const;
  // A new options object on every call.
  std::shared_ptr<QXGroupOptions> setting() const;
  std::optional<Names> members() const;
  std::optional<Names> bans() const;
  // The owner (when known), then the members.
  std::optional<Names> occupants() const;
  // The user blocked the group's messages.
  bool isBlocked() const;
  // Styles 2 and 3.
  bool isPublic() const;
  // False when the group is in the shared client's ignored groups.
  bool isPushNotificationEnabled() const;

  // ---- for the client's own code ----
  // A group over the core group, nullptr for none.
  static std::shared_ptr<QXGroup> groupWithCoreImpl(std::shared_ptr<quillon::QXGroup> impl);
  // A group over the core group, even over none.
  static std::shared_ptr<QXGroup> initWithCoreImpl(std::shared_ptr<quillon::QXGroup> impl);
  // Groups over the non-empty entries, in order.
  static std::vector<std::shared_ptr<QXGroup>> groupsWithCoreImpls(
      const std::vector<std::shared_ptr<quillon::QXGroup>>& impls);
  // The core setting of options: style and the low 32 bits of the maximum;
  // style 0 and maximum 200 for none.
  static quillon::QXGroupSetting translateGroupSetting(
      const std::shared_ptr<QXGroupOptions>& options);

  const std::shared_ptr<quillon::QXGroup>& impl() const { return impl_; }
  void setImpl(std::shared_ptr<quillon::QXGroup> impl) { impl_ = std::move(impl); }

 private:
  explicit QXGroup(std::shared_ptr<quillon::QXGroup> impl) : impl_(std::move(impl)) {}

  std::shared_ptr<quillon::QXGroup> impl_;
};
