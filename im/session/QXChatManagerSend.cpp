// The chat manager's sending side: sends, resends, read receipts, transfers
// and the log upload. Until the send loops exist every send and transfer
// fails at once (code 1), through the usual outcome delivery.

#include "im/runtime/QXError.h"
#include "im/runtime/QXLog.h"
#include "im/session/QXChatManager.h"
#include "im/storage/QXMessage.h"

namespace quillon {

namespace {

void failUnsupported(QXChatManager& manager, const std::shared_ptr<QXMessage>& message,
                     bool attachment) {
  if (!message) return;
  QXLog::getInstance().getLogStream() << "message transfer is not supported: " << message->msgId();
  if (!attachment) message->setStatus(QXMessage::FAIL);
  manager.callbackError(message->callback(), message,
                        std::make_shared<QXError>(QXError::GENERAL_ERROR), attachment);
}

}  // namespace

void QXChatManager::sendMessage(const std::shared_ptr<QXMessage>& message) {
  failUnsupported(*this, message, false);
}

void QXChatManager::resendMessage(const std::shared_ptr<QXMessage>& message) {
  failUnsupported(*this, message, false);
}

void QXChatManager::sendReadAckForMessage(const std::shared_ptr<QXMessage>& /*message*/) {}

void QXChatManager::downloadMessageThumbnail(const std::shared_ptr<QXMessage>& message) {
  failUnsupported(*this, message, true);
}

void QXChatManager::downloadMessageAttachments(const std::shared_ptr<QXMessage>& message) {
  failUnsupported(*this, message, true);
}

void QXChatManager::uploadLog() {}

}  // namespace quillon
