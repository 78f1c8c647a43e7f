#pragma once
// The base chat screen of one conversation of the IM client. It is never
// shown by itself: the class group chat screen (ChatViewController) derives
// from it. For now it holds the conversation and sends messages through the
// client's chat manager; the message list, the input bar and the receiving
// side are added on top of this.
//
// Screens must be owned by a shared_ptr, as every controller is. Main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/TBaseViewController.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

class QXConversation;
class QXMessage;

class QuilMessageViewController : public TBaseViewController {
 public:
  static constexpr int64_t kMessageCountOfPage = 10;
  static constexpr double kTimeCellHeight = 30.0;
  // Display name of an image message made from data.
  static constexpr const char* kImageDisplayName = "image.png";

  // A screen for the conversation `conversationChatter` of the type (0 single
  // chat, 1 group, 2 chatroom); nullptr for an empty id. The conversation is
  // taken from the client's chat manager, made when missing, and all its
  // messages are marked read. Without a set-up client the screen has no
  // conversation and sends nothing.
  static std::shared_ptr<QuilMessageViewController> initWithConversationChatter(
      const std::string& conversationChatter,
      int32_t conversationType);

  // Use initWithConversationChatter (subclasses: their own factory, which
  // refuses an empty id the same way).
  QuilMessageViewController(const std::string& conversationChatter, int32_t conversationType);
  ~QuilMessageViewController() override;

  // The conversation shown; fixed at creation.
  std::shared_ptr<QXConversation> conversation;
  // The messages shown, oldest first.
  std::vector<std::shared_ptr<QXMessage>> messsagesSource;
  int64_t messageCountOfPage = kMessageCountOfPage;
  double timeCellHeight = kTimeCellHeight;
  // The subclass deletes an empty conversation on leaving when set.
  bool deleteConversationIfNull = true;

  // An image message of the JPEG data (display name "image.png") with the
  // extension, for the conversation, through the normal send path (no
  // analytics). False when nothing could be handed to the client: the screen
  // has no conversation or no signed-in chat user.
  bool sendImageMessageWithData(const ns::Data& data, const ns::Value& ext);

 protected:
  // Sends a built message: the chat type follows the conversation's type,
  // the message joins messsagesSource at once and goes to the chat manager;
  // a failed send shows the error text of its code as an error HUD.
  virtual void _sendMessage(const std::shared_ptr<QXMessage>& message);
};
