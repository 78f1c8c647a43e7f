/*
 * Creates a group's private state, passing 0 as its chatroom flag.
 */
#include "im/groups/data/QXGroup.h"

namespace quillon {

QXGroup::QXGroup(const std::string& groupId) : d_(std::make_unique<QXGroupPrivate>(groupId, 0)) {}

QXGroup::~QXGroup() = default;

}  // namespace quillon
