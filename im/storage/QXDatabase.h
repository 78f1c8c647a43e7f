#pragma once
// The per-user store of the IM core: one SQLite file per signed-in user
// holding the profile, messages, conversations, contacts, blacklist, groups
// and chatrooms. One recursive mutex serialises every operation; every
// value reaches SQLite as a bound parameter. Operations report failure by
// their result (false, none, empty) and never throw.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "im/runtime/QXMap.h"
#include "im/runtime/QXVector.h"
#include "im/storage/QXCallback.h"
#include "im/storage/QXMessageBody.h"
#include "im/storage/QXMessageCache.h"

namespace quillon {

class Connection;
struct QXMessageJsonScratch;
class QXChatroom;
class QXConfigManagerInterface;
class QXConversation;
class QXConversationPrivate;
class QXGroup;
class QXMessage;
class QXPathUtil;
class Statement;

class QXDatabase {
 public:
  using MessageList = std::vector<std::shared_ptr<QXMessage>>;
  using ConversationList = std::vector<std::shared_ptr<QXConversation>>;
  using ConversationMap = QXMap<std::string, std::shared_ptr<QXConversation>>;
  using GroupList = std::vector<std::shared_ptr<QXGroup>>;
  using GroupMap = QXMap<std::string, std::weak_ptr<QXGroup>>;
  using ChatroomList = std::vector<std::shared_ptr<QXChatroom>>;
  using ChatroomMap = QXMap<std::string, std::weak_ptr<QXChatroom>>;
  using NameList = std::vector<std::string>;

  static constexpr int32_t kCurrentVersion = 2;
  // Longest keyword query, counted as if user text stood in the statement.
  static constexpr size_t kMaxKeywordStatement = 1023;

  explicit QXDatabase(std::shared_ptr<QXPathUtil> pathUtil);
  virtual ~QXDatabase();
  QXDatabase(const QXDatabase&) = delete;
  QXDatabase& operator=(const QXDatabase&) = delete;

  void setConfigManager(const std::shared_ptr<QXConfigManagerInterface>& configManager);

  // Opens (or keeps open) the user's file, creating it and its tables, and
  // brings the schema to the current version. A failed open leaves the
  // database closed with an empty open user.
  void open(const std::string& userName);
  // Closes the file and empties the message cache; the open user stays.
  void close();
  bool isOpen() const;
  std::string openUser() const;
  std::recursive_mutex& mutex() const { return mutex_; }

  // Schema steps run by open().
  void useWriteAheadLog();
  void createTables(Connection& connection);
  void upgradeSchema();
  // The indexes that serve the per-conversation reads; additive to the schema.
  void createIndexes();
  int32_t userVersion();
  bool setUserVersion(int32_t version);
  bool addServerTimeColumn();

  // The folder name of a conversation's attachments: the id itself, with
  // '%', '/', '\' and NUL percent-encoded and the names "." and ".." spelt
  // out, so an id from the wire is always one plain path level.
  static std::string conversationFolderName(const std::string& conversationId);
  // <app data>/<open user>/<folder name>, created when missing; empty when
  // closed or for an empty id.
  std::string conversationFolder(const std::string& conversationId) const;
  // The folder name of the open user's downloads under way. No conversation
  // folder takes it: in theirs a '%' is always followed by two upper-case
  // hex digits. So what lies there is only ever a download's temporary file.
  static constexpr const char* kDownloadsFolderName = "%downloads";
  // <app data>/<open user>/<kDownloadsFolderName>, created when missing;
  // empty when closed.
  std::string downloadsFolder() const;

  // Builders for importing the previous store; nothing is stored.
  static std::shared_ptr<QXConversation> createConversation(const std::string& id,
                                                            int32_t type,
                                                            const std::string& ext);
  static std::shared_ptr<QXGroup> createGroup(const std::string& id,
                                              const std::string& subject,
                                              const std::string& description,
                                              int32_t style,
                                              int32_t maxUsers,
                                              const std::string& owner,
                                              std::unique_ptr<NameList> members,
                                              std::unique_ptr<NameList> bans,
                                              bool isBlocked);
  static std::shared_ptr<QXChatroom> createChatroom(const std::string& id,
                                                    const std::string& subject,
                                                    const std::string& description,
                                                    const std::string& owner);

  // --- Messages ---
  // True when stored or already stored (the row then stays unchanged);
  // `inserted` tells a new row from an ignored one.
  bool insertMessage(const std::shared_ptr<QXMessage>& message, bool* inserted = nullptr);
  // All or nothing: true when every message is stored (an empty list too).
  // `newRows`, when given, tells for each message whether it made a new row.
  bool insertMessages(const MessageList& messages,
                      size_t* insertedCount = nullptr,
                      std::vector<bool>* newRows = nullptr);
  bool updateMessage(const std::shared_ptr<QXMessage>& message);
  // A sent message's outcome in one transaction: the row stored under
  // `sentId` takes the message's id (the server's), then its columns as
  // updateMessage writes them.
  bool updateSentMessage(const std::string& sentId, const std::shared_ptr<QXMessage>& message);
  // Several sent messages' outcomes (id sent with, message) in one commit,
  // each as updateSentMessage stores it; one that cannot be stored leaves
  // the others. False when the commit fails: then none is stored and the
  // cache knows each message by the id its row kept.
  using SentOutcome = std::pair<std::string, std::shared_ptr<QXMessage>>;
  bool updateSentMessages(const std::vector<SentOutcome>& outcomes);
  bool removeMessage(const std::string& msgId, bool* removed = nullptr);
  bool removeConversationMessages(const std::string& conversationId);
  bool markMessageAsRead(const std::string& msgId, bool isRead);
  bool markAllMessagesAsRead(const std::string& conversationId, bool isRead);
  bool updateMessageId(const std::string& oldId, const std::string& newId);
  // Sent messages whose send never ended (stored new, 0, as a send in
  // progress is stored, or delivering, 1) become failed (3): run when a login
  // opens the database, before any send of this login, so a send cut off by
  // a crash or a kill shows as failed, not as new or sending for ever.
  bool failUnfinishedSends();
  std::shared_ptr<QXMessage> loadMessage(const std::string& msgId);
  bool messageExists(const std::string& msgId);
  // Deletes the message's local files that lie inside its conversation's
  // attachment folder; files elsewhere stay.
  void removeMessageAttachments(const std::shared_ptr<QXMessage>& message);
  // The message of the current row (the cached object when one is live), or
  // none for a row whose message JSON does not decode.
  std::shared_ptr<QXMessage> messageFromStatement(Statement& statement);

  // --- Conversations ---
  bool insertConversation(const std::shared_ptr<QXConversation>& conversation);
  bool insertConversations(const ConversationList& conversations);
  bool removeConversation(const std::string& conversationId, bool removeMessages);
  bool updateConversationExt(const std::string& conversationId, const std::string& ext);
  bool updateConversationUnreadCount(const std::string& conversationId, int32_t unreadCount);
  bool loadConversation(QXConversation& conversation);
  bool loadConversation(QXConversationPrivate& conversation);
  // Every conversation that has messages (with or without a conversation
  // row), then the stored ones without messages in id order. Objects the
  // map already holds are returned as they are.
  ConversationList loadAllConversations(ConversationMap& existing);
  std::shared_ptr<QXConversation> conversationFromStatement(Statement& statement);

  // --- Message queries (lists run from older to newer) ---
  // Pages follow the order (time, then rowid). A page relative to a
  // reference message continues from the reference's own place in it:
  // messages that share its time but stand before it (older pages) or after
  // it (newer pages) are included. Pages from a bare time take the messages
  // strictly before or after that time.
  std::shared_ptr<QXMessage> latestMessage(const std::string& conversationId);
  std::shared_ptr<QXMessage> latestMessageFromOthers(const std::string& conversationId);
  MessageList loadMoreConversationMessages(const std::string& conversationId,
                                           const std::string& refMsgId,
                                           int32_t count,
                                           int32_t direction);
  MessageList loadMoreConversationMessages(const std::string& conversationId,
                                           int64_t timestamp,
                                           QXMessageBody::BodyType type,
                                           int32_t count,
                                           const std::string& sender,
                                           int32_t direction);
  MessageList loadMoreConversationMessages(const std::string& conversationId,
                                           int64_t timestamp,
                                           const std::string& keyword,
                                           int32_t count,
                                           const std::string& sender,
                                           int32_t direction);
  MessageList loadMoreConversationMessages(const std::string& conversationId,
                                           int64_t startTime,
                                           int64_t endTime,
                                           int32_t count);

  // --- Contacts and blacklist ---
  NameList loadContacts();
  void addContact(const std::string& userName);
  void removeContact(const std::string& userName);
  void saveContacts(const QXVector<std::string>& names);
  bool clearContacts();
  NameList loadBlackList();
  void saveBlackList(const QXVector<std::string>& names);
  void addToBlackList(const std::string& userName);
  void removeFromBlackList(const std::string& userName);
  bool clearBlackList();

  // --- Groups and chatrooms ---
  bool saveGroup(const std::shared_ptr<QXGroup>& group);
  bool updateGroup(const std::shared_ptr<QXGroup>& group);
  bool removeGroup(const std::string& groupId, bool removeConversation);
  bool clearGroups();
  // Replaces all stored groups; on any failure the stored groups stay as
  // they were.
  bool saveGroups(const QXVector<std::shared_ptr<QXGroup>>& groups);
  bool insertGroups(const QXVector<std::shared_ptr<QXGroup>>& groups);
  GroupList loadAllGroups(GroupMap& live);
  std::shared_ptr<QXGroup> groupFromStatement(Statement& statement, GroupMap& live);
  bool saveChatroom(const std::shared_ptr<QXChatroom>& chatroom);
  bool removeChatroom(const std::string& chatroomId);
  bool insertChatrooms(const QXVector<std::shared_ptr<QXChatroom>>& chatrooms);
  ChatroomList loadAllChatrooms(ChatroomMap& live);
  std::shared_ptr<QXChatroom> chatroomFromStatement(Statement& statement, ChatroomMap& live);

  // --- Profile ---
  bool loadToken(const std::string& userName, std::string& token, int64_t& tokenTime);
  bool saveToken(const std::string& userName, const std::string& token, int64_t tokenTime);
  std::string loadRosterVersion();
  bool saveRosterVersion(const std::string& rosterVersion);

  // Members joined with "," and split back.
  static std::string joinList(const NameList* list);
  static std::unique_ptr<NameList> splitList(const char* text);

 private:
  // "servertime" or "msgtime", read anew for every statement.
  const char* timeColumn() const;
  Connection* connection() const { return connection_.get(); }
  // Where the columns a message is read from sit in a statement's result
  // (the first column of a name wins; -1 for a name the result lacks).
  struct MessageColumns {
    explicit MessageColumns(Statement& statement);
    int msgId = -1, msgBody = -1, msgTime = -1, isListened = -1, conversation = -1, isRead = -1,
        isAcked = -1, isDelivered = -1, direction = -1, status = -1, msgType = -1,
        serverTime = -1;
  };
  // The statement's message columns, found once per statement text: the
  // same text on the same schema gives the same result columns.
  MessageColumns messageColumns(Statement& statement);
  // The message of the current row, its columns found beforehand.
  std::shared_ptr<QXMessage> messageFromRow(Statement& statement, const MessageColumns& columns);
  // The messages of the statement's rows; `limit` (the statement's LIMIT,
  // negative for none) sizes the list up front.
  MessageList collectMessages(Statement& statement, bool toFront, int32_t limit = 0);
  static constexpr int32_t kReservedRows = 256;
  // The statement stepped onto the conversation's newest row (greatest time,
  // then the last stored), or none when it has no messages.
  std::shared_ptr<Statement> newestMessageRow(const std::string& conversationId);
  bool writeProfileLocked(const std::string& token,
                          int64_t tokenTime,
                          const std::string& rosterVersion);
  bool runGroupBatch(const QXVector<std::shared_ptr<QXGroup>>& groups, bool clearFirst);
  // Which of the message row's indexed columns (time, conversation, read
  // flag, server time; bits 1, 2, 4, 8) differ from these values; all of
  // them when the row cannot be read.
  unsigned changedIndexedColumns(const std::string& msgId,
                                 int64_t localTime,
                                 const std::string& conversation,
                                 bool isRead,
                                 int64_t serverTime);
  // Writes the message's columns to the row stored under `rowId` in one
  // statement, the row taking the id `msgId` when that differs. `changed`
  // gets the number of rows written (0 when no row has that id).
  bool writeMessageRow(const std::string& rowId,
                       const std::string& msgId,
                       QXMessage& message,
                       int* changed);
  // A sent message's outcome (its row renamed from `sentId` to `msgId`)
  // without a transaction of its own.
  bool storeSentOutcome(const std::string& sentId, const std::string& msgId, QXMessage& message);

  std::shared_ptr<QXPathUtil> pathUtil_;
  std::string openUser_;
  mutable std::recursive_mutex mutex_;
  std::shared_ptr<QXConfigManagerInterface> configManager_;
  std::unique_ptr<Connection> connection_;
  QXMessageCache messageCache_;
  // Message columns by statement text; emptied whenever the schema may
  // change (open, close). Holds at most kMaxKnownTexts texts.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  static constexpr size_t kMaxKnownTexts = 64;
  std::unordered_map<std::string, MessageColumns, TextHash, std::equal_to<>> messageColumns_;
  // The message insert's JSON writer and buffer, reused under mutex_ so that
  // storing a message does not allocate them again (made at the first insert).
  std::shared_ptr<QXMessageJsonScratch> jsonScratch_;
  QXCallbackObserverHandle observerHandle_;
  std::shared_ptr<QXCallback> sinkCallback_;
};

}  // namespace quillon
