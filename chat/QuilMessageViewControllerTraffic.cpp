// The chat screen's message traffic after the send: sends from the input
// bar, resending from the status mark, status and receipt reports, the
// fetch of missing thumbnails and voice files, arrivals, command messages,
// and when this screen sends read receipts and marks messages read.

#include <memory>
#include <string>
#include <vector>

#include "chat/CustomMessageExt.h"
#include "chat/QuilChatToolbar.h"
#include "chat/QuilMessageViewController.h"
#include "chat/kit/QuilEmotion.h"
#include "chat/kit/QuilHint.h"
#include "chat/kit/QuilMessageModel.h"
#include "chat/kit/QuilUIResource.h"
#include "im/client/QXChatManager.h"
#include "im/client/QXClient.h"
#include "im/client/QXConversation.h"
#include "im/client/QXEnumerations.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXMessage.h"
#include "im/client/QXVideoMessageBody.h"
#include "im/client/QXVoiceMessageBody.h"
#include "platform/uikit/Application.h"

namespace {

constexpr const char* kThumbnailFailKey = "message.thumImageFail";
constexpr const char* kReceiveCmdKey = "receiveCmd";

// Only the Background state counts here; any other state of the app passes as being in use.
bool appInBackground() {
  return ui::Application::shared().applicationState() == ui::ApplicationState::Background;
}

// The thumbnail status of an image or video body; nullopt for other kinds.
std::optional<int32_t> thumbnailStatus(const QXMessageBody* body) {
  // dynamic_cast on a null body gives null, so a missing body ends in nullopt just as a body of
  // another kind does.
  if (const auto* image = dynamic_cast<const QXImageMessageBody*>(body))
    return image->thumbnailDownloadStatus();
  if (const auto* video = dynamic_cast<const QXVideoMessageBody*>(body))
    return video->thumbnailDownloadStatus();
  return std::nullopt;
}

// Whether a row shows the message: by the id the row was made with, or by
// the message's id now (a sent message takes the server's id on its answer).
bool rowShows(const std::shared_ptr<QuilMessageModel>& model, const std::string& id) {
  // Example: a row made under id "a1" whose message now answers to "s7" is found by either id. A
  // null model matches nothing.
  return model && (model->messageId == id || (model->message && model->message->messageId() == id));
}

// A body that is not a voice body counts as Succeeded, so nothing is fetched for it.
int32_t voiceFileStatus(const QXMessageBody* body) {
  const auto* voice = dynamic_cast<const QXVoiceMessageBody*>(body);
  return voice ? voice->downloadStatus() : QXDownloadStatusSucceeded;
}

}  // namespace

// --- the input bar ---

bool QuilMessageViewController::didSendText(const std::string& text) {
  if (text.empty())
    return false;
  sendTextMessage(text);
  return true;
}

// Takes one of two routes: a dictionary with the emotion key goes out as a big emotion, anything
// else as plain text that carries ext along.
bool QuilMessageViewController::didSendTextWithExt(const std::string& text, const ns::Value& ext) {
  if (ext.isDictionary() && ext.contains(QuilChatToolbar::kEmotionExtKey)) {
    auto emotion = ext[QuilChatToolbar::kEmotionExtKey].objectAs<QuilEmotion>();
    // The key is there but its value is not a QuilEmotion: the send is refused and does not fall
    // back to plain text.
    if (!emotion)
      return false;
    // Stays empty when there is no data source; the message then carries the kit's own ext, built
    // from the emotion's id. The text sent is the emotion's title, and the text argument is not
    // used.
    std::optional<ns::Value> emotionExt;
    if (auto source = dataSource().lock())
      emotionExt = source->emotionExtFormessageViewController(*this, emotion);
    sendTextMessage(emotion->emotionTitle,
                    emotionExt ? *emotionExt
                               : CustomMessageExt::withBigEmotion(ns::Value(), emotion->emotionId));
    return true;
  }
  // Checked only after the emotion branch, because an emotion may be sent while the input is
  // empty.
  if (text.empty())
    return false;
  sendTextMessage(text, ext);
  return true;
}

// --- resending ---

void QuilMessageViewController::statusButtonSelcted(const std::shared_ptr<QuilMessageModel>& model,
                                                    QuilMessageCell&) {
  if (!model || !model->message)
    return;
  // Only a failed or pending message is sent again; a tap in any other status does nothing.
  const int32_t status = model->message->status();
  if (status != QXMessageStatusFailed && status != QXMessageStatusPending)
    return;
  auto chat = QXClient::sharedClient().chatManager();
  if (!chat)
    return;
  // The answer may come after the screen has gone. The weak pointer keeps the request from holding
  // the screen alive, and the completion then does nothing.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  chat->asyncResendMessage(
      model->message, nullptr,
      [weak](const std::shared_ptr<QXMessage>&, const std::optional<QXError>&) {
        if (auto self = lockScreen(weak))
          self->tableView->reloadData();
      });
  // Reloads at once without waiting for the answer; the completion reloads again, for success and
  // failure alike.
  tableView->reloadData();
}

// --- status and receipts ---

void QuilMessageViewController::didMessageStatusChanged(const std::shared_ptr<QXMessage>& aMessage,
                                                        const std::optional<QXError>&) {
  // The error is not passed on: the new row is made from the message itself, whatever the outcome
  // was.
  _updateMessageStatus(aMessage);
}

void QuilMessageViewController::didReceiveHasDeliveredAcks(const Messages& aMessages) {
  for (const auto& message : aMessages)
    _updateMessageStatus(message);
}

// Builds a fresh model from the message, puts it in place of the old one in dataArray and reloads
// that single row. A message of another conversation, or one that has no row, changes nothing.
void QuilMessageViewController::_updateMessageStatus(const std::shared_ptr<QXMessage>& message) {
  if (!message || !conversation || message->conversationId() != conversation->conversationId())
    return;
  auto model = modelForMessage(message);
  if (!model)
    return;
  const std::string id = message->messageId();
  for (size_t i = 0; i < dataArray.size(); ++i) {
    auto* row = std::get_if<std::shared_ptr<QuilMessageModel>>(&dataArray[i]);
    if (row && rowShows(*row, id)) {
      *row = model;
      // The new model is already in dataArray when the table is told to reload. The index in
      // dataArray serves directly as the row number in section 0, so the two must stay in step.
      tableView->beginUpdates();
      tableView->reloadRowsAtIndexPaths({ui::IndexPath{0, static_cast<int64_t>(i)}},
                                        ui::TableViewRowAnimation::None);
      tableView->endUpdates();
      return;
    }
  }
}

void QuilMessageViewController::didReceiveHasReadAcks(const Messages& aMessages) {
  if (!conversation)
    return;
  const std::string conversationId = conversation->conversationId();
  for (const auto& message : aMessages) {
    // A null message or one of another conversation is passed over and the loop goes on, unlike a
    // message of this conversation that has no row.
    if (!message || message->conversationId() != conversationId)
      continue;
    std::shared_ptr<QuilMessageModel> model;
    for (const auto& row : dataArray)
      if (const auto* m = std::get_if<std::shared_ptr<QuilMessageModel>>(&row);
          m && rowShows(*m, message->messageId())) {
        model = *m;
        break;
      }
    // The report is taken in order: a message not in the list ends it.
    if (!model)
      return;
    // The flag is set on the row's own message, since the reported object need not be the one the
    // row holds.
    if (model->message)
      model->message->setIsReadAcked(true);
    // A delegate that returns true has dealt with the row itself; with false, or with no delegate,
    // the whole table is reloaded.
    auto d = delegate.lock();
    if (!d || !d->messageViewControllerDidReceiveHasReadAckForModel(*this, model))
      tableView->reloadData();
  }
}

// --- attachments ---

void QuilMessageViewController::didMessageAttachmentsStatusChanged(
    const std::shared_ptr<QXMessage>& aMessage,
    const std::optional<QXError>& aError) {
  if (aError || !aMessage || !aMessage->body())
    return;
  const QXMessageBody* body = aMessage->body().get();
  int32_t status;
  switch (body->type()) {
    case QXMessageBodyTypeImage:
    case QXMessageBodyTypeVideo:
      // If the body is not of the class its type promises, the status falls back to Pending, so no
      // reload follows. The download method falls back to Succeeded for the same end: no fetch.
      status = thumbnailStatus(body).value_or(QXDownloadStatusPending);
      break;
    case QXMessageBodyTypeVoice:
      status = voiceFileStatus(body);
      break;
    default:
      return;
  }
  if (status == QXDownloadStatusSucceeded)
    _reloadTableViewDataWithMessage(aMessage);
}

void QuilMessageViewController::_downloadMessageAttachments(
    const std::shared_ptr<QXMessage>& message) {
  if (!message || !message->body())
    return;
  auto chat = QXClient::sharedClient().chatManager();
  if (!chat)
    return;
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // Shared by all three kinds of fetch, so a failed voice file shows the same hint as a failed
  // thumbnail. On an error the row is left as it is.
  auto completion = [weak](const std::shared_ptr<QXMessage>& fetched,
                           const std::optional<QXError>& error) {
    auto self = lockScreen(weak);
    if (!self)
      return;
    if (error)
      QuilHint::showHint(QuilUIResource::localizedString(kThumbnailFailKey));
    else
      self->_reloadTableViewDataWithMessage(fetched);
  };
  const QXMessageBody* body = message->body().get();
  switch (body->type()) {
    case QXMessageBodyTypeImage: {
      // The test leans on the order of the status values: only those above Succeeded start a
      // fetch. Renumbering the enumeration would change what is downloaded.
      if (thumbnailStatus(body).value_or(QXDownloadStatusSucceeded) <= QXDownloadStatusSucceeded)
        return;
      const ns::Value ext = message->ext();
      // A share card fetches its picture only when the card shows it.
      if (CustomMessageExt::uiKind(ext) == CustomMessageExt::kUiShare &&
          !ext[CustomMessageExt::kImageShowKey].boolValue())
        return;
      chat->asyncDownloadMessageThumbnail(message, nullptr, completion);
      return;
    }
    case QXMessageBodyTypeVideo:
      if (thumbnailStatus(body).value_or(QXDownloadStatusSucceeded) > QXDownloadStatusSucceeded)
        chat->asyncDownloadMessageThumbnail(message, nullptr, completion);
      return;
    case QXMessageBodyTypeVoice:
      // A voice message needs the file itself, so this asks for the attachment, where pictures and
      // videos ask only for the thumbnail.
      if (voiceFileStatus(body) > QXDownloadStatusSucceeded)
        chat->asyncDownloadMessageAttachments(message, nullptr, completion);
      return;
    default:
      return;
  }
}

// --- arrivals ---

void QuilMessageViewController::didReceiveMessages(const Messages& aMessages) {
  if (!conversation)
    return;
  const std::string conversationId = conversation->conversationId();
  for (const auto& message : aMessages) {
    if (!message || message->conversationId() != conversationId)
      continue;
    addMessageToDataSource(message);
    // False says the message has only arrived, not been opened. By the default rule a text can be
    // answered with a receipt now, while an image, video or voice message is not.
    _sendHasReadResponseForMessages({message}, false);
    // Decided apart from the receipt: a voice message can be marked read here although no receipt
    // went out for it.
    if (_shouldMarkMessageAsRead())
      conversation->markMessageAsReadWithId(message->messageId());
  }
}

void QuilMessageViewController::didReceiveCmdMessages(const Messages& aCmdMessages) {
  if (!conversation)
    return;
  for (const auto& message : aCmdMessages)
    if (message && message->conversationId() == conversation->conversationId()) {
      // One hint stands for the whole batch: three command messages for this conversation show it
      // once.
      QuilHint::showHint(QuilUIResource::localizedString(kReceiveCmdKey));
      return;
    }
}

// --- read receipts and read marks ---

bool QuilMessageViewController::_shouldSendHasReadAckForMessage(
    const std::shared_ptr<QXMessage>& message,
    bool read) {
  if (!message || message->chatType() != QXChatTypeChat || message->isReadAcked())
    return false;
  if (message->from() == QXClient::sharedClient().currentUsername())
    return false;
  // A receipt tells the sender that the message was seen, so the app must be out of the background
  // and this screen must have appeared.
  if (appInBackground() || !isViewDidAppear())
    return false;
  const int32_t kind = message->body() ? message->body()->type() : 0;
  // These kinds count as read only when the caller says so. An image passed with read false gets
  // no receipt, with true it does; other kinds need only the checks above.
  if (kind == QXMessageBodyTypeVideo || kind == QXMessageBodyTypeVoice ||
      kind == QXMessageBodyTypeImage)
    return read;
  return true;
}

void QuilMessageViewController::_sendHasReadResponseForMessages(
    const std::vector<std::shared_ptr<QXMessage>>& messages,
    bool isRead) {
  auto chat = QXClient::sharedClient().chatManager();
  if (!chat)
    return;
  auto source = dataSource().lock();
  for (const auto& message : messages) {
    if (!message)
      continue;
    std::optional<bool> answer;
    if (source)
      answer = source->messageViewControllerShouldSendHasReadAckForMessage(*this, message, false);
    // An answer from the data source settles the matter either way and skips every check of the
    // default rule, which runs only when there is no answer.
    if (answer ? *answer : _shouldSendHasReadAckForMessage(message, isRead))
      chat->asyncSendReadAckForMessage(message);
  }
}

bool QuilMessageViewController::_shouldMarkMessageAsRead() {
  // No data source, or one that gives no answer, leaves the decision to the default below.
  if (auto source = dataSource().lock())
    if (auto answer = source->messageViewControllerShouldMarkMessagesAsRead(*this))
      return *answer;
  return !appInBackground() && isViewDidAppear();
}
