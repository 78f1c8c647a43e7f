// The chat screen's send operations: each builds its message with the kit's
// builder for this conversation and hands it to _sendMessage.

#include "app/LocalGlobalUtils.h"
#include "app/TVorClick.h"
#include "chat/QuilMessageViewController.h"
#include "chat/kit/QuilMessageBuilder.h"
#include "im/client/QXClient.h"
#include "im/client/QXConversation.h"
#include "im/client/QXMessage.h"
#include "platform/uikit/Image.h"

namespace {

constexpr const char* kModule = "communi";
constexpr const char* kFileScheme = "file://";

}  // namespace

// Only this overload makes the click call, so callers that pass their own ext go straight to the
// two-argument version without it. The default-constructed Value stands in for ext.
void QuilMessageViewController::sendTextMessage(const std::string& text) {
  LocalGlobalUtils::isNeedVorClickForSendTextMessage();
  sendTextMessage(text, ns::Value());
}

void QuilMessageViewController::sendTextMessage(const std::string& text, const ns::Value& ext) {
  // Without a conversation the text is dropped silently; the check must come first because
  // conversationId() is read through this pointer below.
  if (!conversation) return;
  // A null result from the builder ends the send here, so _sendMessage receives only non-null
  // messages.
  if (auto message = QuilMessageBuilder::textMessage(text, conversation->conversationId(), ext))
    _sendMessage(message);
}

void QuilMessageViewController::sendImageMessageWithData(const ns::Data& data) {
  // Runs before the conversation check, so the event call is made even when no image ends up being
  // sent.
  TVorClick::event(kModule, "class_chat_pic");
  if (!conversation) return;
  if (auto message =
          QuilMessageBuilder::imageMessageWithData(data, conversation->conversationId()))
    _sendMessage(message);
}

// Unlike the one-argument overload, this one makes no click event call and tells the caller the
// outcome. True means the message was handed to _sendMessage, not that it was delivered.
bool QuilMessageViewController::sendImageMessageWithData(const ns::Data& data,
                                                         const ns::Value& ext) {
  // An empty current username also stops the send, a condition the other send methods here don't
  // check.
  if (!conversation || QXClient::sharedClient().currentUsername().empty())
    return false;
  auto message =
      QuilMessageBuilder::imageMessageWithData(data, conversation->conversationId(), ext);
  if (!message)
    return false;
  _sendMessage(message);
  return true;
}

void QuilMessageViewController::sendImageMessage(const ui::Image& image) {
  TVorClick::event(kModule, "class_chat_pic");
  if (!conversation) return;
  if (auto message = QuilMessageBuilder::imageMessage(image, conversation->conversationId()))
    _sendMessage(message);
}

void QuilMessageViewController::sendVoiceMessageWithLocalPath(const std::string& localPath,
                                                              double duration) {
  TVorClick::event(kModule, "class_chat_voice");
  if (!conversation) return;
  if (auto message =
          QuilMessageBuilder::voiceMessage(localPath, duration, conversation->conversationId()))
    _sendMessage(message);
}

void QuilMessageViewController::sendVideoMessageWithURL(const std::string& url) {
  if (!conversation) return;
  const std::string path =
      url.rfind(kFileScheme, 0) == 0 ? url.substr(std::string(kFileScheme).size()) : url;
  if (auto message = QuilMessageBuilder::videoMessage(path, conversation->conversationId()))
    _sendMessage(message);
}

void QuilMessageViewController::sendLocationMessageLatitude(double latitude,
                                                            double longitude,
                                                            const std::string& address) {
  if (!conversation) return;
  if (auto message = QuilMessageBuilder::locationMessage(latitude, longitude, address,
                                                         conversation->conversationId()))
    _sendMessage(message);
}

// Forwards to sendLocationMessageLatitude, so the conversation and null-message checks there apply
// here too.
void QuilMessageViewController::sendLocationLatitude(double latitude,
                                                     double longitude,
                                                     const std::string& address) {
  sendLocationMessageLatitude(latitude, longitude, address);
}
