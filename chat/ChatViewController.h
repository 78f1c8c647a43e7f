#pragma once
// The class group chat screen: the base chat screen (QuilMessageViewController)
// shaped for the platform's class groups. For now it is the screen the
// homework-share page sends its share into; its look, notice panel, cards,
// members and the rest are added on top of this.
//
// The keyboard manager's settings name this class ("ChatViewController").

#include <cstdint>
#include <memory>
#include <string>

#include "chat/QuilMessageViewController.h"

class ChatViewController : public QuilMessageViewController {
 public:
  // A chat screen for the conversation; nullptr for an empty id.
  static std::shared_ptr<ChatViewController> initWithConversationChatter(
      const std::string& conversationChatter,
      int32_t conversationType);

  // Use initWithConversationChatter.
  using QuilMessageViewController::QuilMessageViewController;
  ~ChatViewController() override;
};
