#include "chat/QuilMessageViewController.h"

#include <optional>

#include "app/GlobalUtils.h"
#include "chat/ChatHelper.h"
#include "im/client/QXChatManager.h"
#include "im/client/QXClient.h"
#include "im/client/QXConversation.h"
#include "im/client/QXEnumerations.h"
#include "im/client/QXError.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXMessage.h"

std::shared_ptr<QuilMessageViewController> QuilMessageViewController::initWithConversationChatter(
    const std::string& conversationChatter,
    int32_t conversationType) {
  if (conversationChatter.empty())
    return nullptr;
  return std::make_shared<QuilMessageViewController>(conversationChatter, conversationType);
}

QuilMessageViewController::QuilMessageViewController(const std::string& conversationChatter,
                                                     int32_t conversationType) {
  if (conversationChatter.empty())
    return;
  if (auto chat = QXClient::sharedClient().chatManager())
    conversation = chat->getConversation(conversationChatter, conversationType, true);
  if (conversation)
    conversation->markAllMessagesAsRead();
}

QuilMessageViewController::~QuilMessageViewController() = default;

bool QuilMessageViewController::sendImageMessageWithData(const ns::Data& data,
                                                         const ns::Value& ext) {
  const std::string from = QXClient::sharedClient().currentUsername();
  if (!conversation || from.empty())
    return false;
  auto body = QXImageMessageBody::initWithData(data, kImageDisplayName);
  if (!body)
    return false;
  const std::string to = conversation->conversationId();
  auto message = QXMessage::initWithConversationID(to, from, to, body, ext);
  if (!message)
    return false;
  _sendMessage(message);
  return true;
}

void QuilMessageViewController::_sendMessage(const std::shared_ptr<QXMessage>& message) {
  auto chat = QXClient::sharedClient().chatManager();
  if (!conversation || !chat)
    return;
  switch (conversation->type()) {
    case QXConversationTypeGroupChat:
      message->setChatType(QXChatTypeGroupChat);
      break;
    case QXConversationTypeChatRoom:
      message->setChatType(QXChatTypeChatRoom);
      break;
    default:
      break;
  }
  messsagesSource.push_back(message);
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  chat->asyncSendMessage(
      message, nullptr,
      [weak](const std::shared_ptr<QXMessage>&, const std::optional<QXError>& error) {
        if (!weak.lock() || !error)
          return;
        GlobalUtils::showErrorWithStatus(
            ChatHelper::shareInstance()->formatErrorDescription(*error).value_or(""));
      });
}
