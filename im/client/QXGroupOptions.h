#pragma once
// The settings of a group: its style (the core's group styles) and the most
// members it takes.

#include <cstdint>

class QXGroupOptions {
 public:
  // Values of `style`.
  enum Style : int32_t {
    kPrivateOnlyOwnerInvite = 0,  // only the owner invites
    kPrivateMemberCanInvite = 1,  // members may invite
    kPublicJoinNeedApproval = 2,  // joining needs the owner's approval
    kPublicOpenJoin = 3,          // anybody may join
  };
  static constexpr int64_t kDefaultMaxUsersCount = 200;
  static constexpr int64_t kMinMaxUsersCount = 3;

  int32_t style() const { return style_; }
  void setStyle(int32_t style) { style_ = style; }
  int64_t maxUsersCount() const { return maxUsersCount_; }
  // Any value below 3 is stored as 3.
  void setMaxUsersCount(int64_t count) {
    maxUsersCount_ = count < kMinMaxUsersCount ? kMinMaxUsersCount : count;
  }

 private:
  int32_t style_ = kPrivateOnlyOwnerInvite;
  int64_t maxUsersCount_ = kDefaultMaxUsersCount;
};
