#pragma once
// The signed-in user's conversations in memory, keyed by lower-case id:
// loaded from the database, created on demand, removed, and reported to
// the one listener whenever the list changes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "im/runtime/QXMap.h"

namespace quillon {

class QXConversation;
class QXDatabase;
class QXMessage;

class QXConversationManagerListener {
 public:
  virtual ~QXConversationManagerListener() = default;
  // The whole list in id order, on the thread that changed it.
  virtual void onUpdateConversationList(
      const std::vector<std::shared_ptr<QXConversation>>& conversations) = 0;
};

class QXConversationManager {
 public:
  using ConversationList = std::vector<std::shared_ptr<QXConversation>>;

  // The listener is borrowed and may be null.
  QXConversationManager(QXConversationManagerListener* listener,
                        std::shared_ptr<QXDatabase> database);
  virtual ~QXConversationManager();
  QXConversationManager(const QXConversationManager&) = delete;
  QXConversationManager& operator=(const QXConversationManager&) = delete;

  // Every stored conversation, in the database's order; replaces the map.
  ConversationList loadAllConversationsFromDB();
  // From memory (id order) once loaded, else from the database.
  ConversationList getConversations();
  // The conversation kept under the id (any letter case). When there is
  // none and `create` is set, a new one filled from the database; with
  // `persist` it is also stored and kept (and the listener told once the
  // list has been loaded).
  std::shared_ptr<QXConversation> conversationWithType(const std::string& conversationId,
                                                       int32_t type,
                                                       bool create,
                                                       bool persist);
  void removeConversation(const std::string& conversationId, bool removeMessages);
  void clearConversations();
  void callbackUpdateConversationList();

  std::shared_ptr<QXMessage> getMessage(const std::string& msgId);
  // Database only; no conversation is touched.
  void insertMessage(const std::shared_ptr<QXMessage>& message);
  // Stores several messages in one transaction, each into the conversation
  // beside it (counted there as QXConversation::insertMessage counts) or,
  // where that is none, into the database alone. `newRows` tells for each
  // message whether it made a new row. False when they could not be stored:
  // then none of them was.
  bool insertMessages(const std::vector<std::shared_ptr<QXMessage>>& messages,
                      const ConversationList& conversations,
                      std::vector<bool>& newRows);
  void updateMessage(const std::shared_ptr<QXMessage>& message);
  void updateSentMessage(const std::string& sentId, const std::shared_ptr<QXMessage>& message);
  // Sent messages' outcomes (id sent with, message) in one commit.
  void updateSentMessages(
      const std::vector<std::pair<std::string, std::shared_ptr<QXMessage>>>& outcomes);
  bool updateMessageId(const std::string& oldId, const std::string& newId);

  bool isLoaded() const { return loaded_.load(); }

 private:
  ConversationList snapshot() const;

  QXConversationManagerListener* listener_;
  QXMap<std::string, std::shared_ptr<QXConversation>> conversations_;
  std::shared_ptr<QXDatabase> database_;
  std::atomic<bool> loaded_{false};
};

}  // namespace quillon
