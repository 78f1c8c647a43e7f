#include "chat/ChatViewController.h"

std::shared_ptr<ChatViewController> ChatViewController::initWithConversationChatter(
    const std::string& conversationChatter,
    int32_t conversationType) {
  if (conversationChatter.empty())
    return nullptr;
  return std::make_shared<ChatViewController>(conversationChatter, conversationType);
}

ChatViewController::~ChatViewController() = default;
