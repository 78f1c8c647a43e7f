/*
 * Creates and owns the private state that the chatroom getters read.
 */
#include "im/groups/data/QXChatroom.h"

namespace quillon {

QXChatroom::QXChatroom(const std::string& chatroomId)
    : d_(std::make_unique<QXChatroomPrivate>(chatroomId)) {}

QXChatroom::~QXChatroom() = default;

}  // namespace quillon
