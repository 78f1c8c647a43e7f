#pragma once
// A conversation as the app sees it: the thread of messages with one user,
// group or chatroom. A thin wrapper holding a shared reference to the core
// conversation, which keeps the state, locks it and stores it; the wrapper
// caches nothing, so several wrappers of one core conversation see the same
// state, and a wrapper keeps its core conversation alive (also after the
// core dropped it from its map). Every message handed out is a new wrapper
// of the core message. Empty ids answer NO or nil without asking the core.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "im/client/QXEnumerations.h"
#include "platform/foundation/Value.h"

namespace quillon {
class QXConversation;
}
class QXMessage;

class QXConversation {
 public:
  using Messages = std::vector<std::shared_ptr<QXMessage>>;

  explicit QXConversation(std::shared_ptr<quillon::QXConversation> coreObject);

  // Wraps the given core conversation.
  static std::shared_ptr<QXConversation> initWithCoreConversation(
      std::shared_ptr<quillon::QXConversation> core);
  // Each core conversation of the list wrapped, in list order (null
  // entries skipped).
  static std::vector<std::shared_ptr<QXConversation>> initWithCoreConversations(
      const std::vector<std::shared_ptr<quillon::QXConversation>>& cores);
  std::shared_ptr<quillon::QXConversation> getCoreConversation() const { return coreObject_; }

  // Empty, 0, or nil without a core conversation.
  std::string conversationId() const;
  // A `QXConversationType`.
  int32_t type() const;
  int32_t unreadMessagesCount() const;
  // Nil when the conversation holds no message.
  std::shared_ptr<QXMessage> latestMessage() const;
  // The latest message not sent by the current user; nil when none.
  std::shared_ptr<QXMessage> latestMessageFromOthers() const;

  // The stored JSON text parsed into a new mutable dictionary (nested
  // containers mutable too) on every read; nil for an empty text or one
  // that does not parse.
  ns::Value ext() const;
  // A dictionary with entries is stored as compact JSON text, an empty or
  // nil one as the empty text; saved in the conversation's row at once and
  // kept only when the save succeeded. A dictionary JSON cannot hold stores
  // nothing (the previous ext stays). The outcome is not reported.
  void setExt(const ns::Value& ext);
  // Does nothing: setExt already saved the ext. Answers YES.
  bool updateConversationExtToDB();

  // Adds the message to the conversation and the database as it is (an
  // outgoing new message stays pending); nothing is sent. NO for a nil
  // message or one without core message.
  bool insertMessage(const std::shared_ptr<QXMessage>& aMessage);
  bool updateMessage(const std::shared_ptr<QXMessage>& aMessage);
  // From memory and database.
  bool deleteMessageWithId(const std::string& aMessageId);
  bool deleteAllMessages();
  // Marks read and lowers the unread count.
  bool markMessageAsReadWithId(const std::string& aMessageId);
  bool markAllMessagesAsRead();

  // Nil for an empty id or when not found.
  std::shared_ptr<QXMessage> loadMessageWithId(const std::string& aMessageId) const;

  // Pages, each in ascending time order whichever the direction (a
  // `QXMessageSearchDirection`: up gives older messages, down newer).
  //
  // `aLimit` messages next to the reference message; an empty id pages up
  // from the newest message (down without a reference gives nothing). A
  // negative limit is 1.
  Messages loadMoreMessagesFromId(const std::string& aMessageId,
                                  int32_t aLimit,
                                  int32_t aDirection) const;
  // Messages of one body kind (a `QXMessageBodyType`) next to the time
  // `aTimestamp` in ms (negative: now), from `aSender` (empty: anyone).
  Messages loadMoreMessagesWithType(int32_t aType,
                                    int64_t aTimestamp,
                                    int32_t aLimit,
                                    const std::string& aSender,
                                    int32_t aDirection) const;
  // Messages whose text contains `aKeywords`, otherwise as above.
  Messages loadMoreMessagesContain(const std::string& aKeywords,
                                   int64_t aTimestamp,
                                   int32_t aLimit,
                                   const std::string& aSender,
                                   int32_t aDirection) const;
  // Messages between the two times in ms, at most `aMaxCount`.
  Messages loadMoreMessagesFrom(int64_t aStartTimestamp,
                                int64_t aEndTimestamp,
                                int32_t aMaxCount) const;

 private:
  std::shared_ptr<quillon::QXConversation> coreObject_;
};
