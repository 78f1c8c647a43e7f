#pragma once
// Table and column names of the per-user database, the statement composer
// and the batch bracket shared by the database's operation files.

#include <initializer_list>
#include <string>

namespace quillon {

class Connection;

namespace dbnames {

inline constexpr const char* kProfile = "profile";
inline constexpr const char* kMessage = "message";
inline constexpr const char* kConversation = "conversation";
inline constexpr const char* kContact = "contact";
inline constexpr const char* kBlacklist = "blacklist";
inline constexpr const char* kGroup = "group";
inline constexpr const char* kChatroom = "chatroom";

inline constexpr const char* kUsername = "username";
inline constexpr const char* kToken = "token";
inline constexpr const char* kTokenSavedTime = "token_savedtime";
inline constexpr const char* kRosterVersion = "rosterversion";

inline constexpr const char* kMsgId = "msgid";
inline constexpr const char* kMsgTime = "msgtime";
inline constexpr const char* kMsgDirection = "msgdirection";
inline constexpr const char* kConversationCol = "conversation";
inline constexpr const char* kIsRead = "isread";
inline constexpr const char* kIsAcked = "isacked";
inline constexpr const char* kIsDelivered = "isdelivered";
inline constexpr const char* kIsListened = "islistened";
inline constexpr const char* kStatus = "status";
inline constexpr const char* kMsgBody = "msgbody";
inline constexpr const char* kMsgType = "msgtype";
inline constexpr const char* kBodyType = "bodytype";
inline constexpr const char* kServerTime = "servertime";

inline constexpr const char* kId = "id";
inline constexpr const char* kType = "type";
inline constexpr const char* kExt = "ext";
inline constexpr const char* kUnreadCount = "unreadcount";

inline constexpr const char* kGroupId = "groupid";
inline constexpr const char* kGroupSubject = "groupsubject";
inline constexpr const char* kGroupDescription = "groupdescription";
inline constexpr const char* kGroupStyle = "groupstyle";
inline constexpr const char* kMaxUsersCount = "maxuserscount";
inline constexpr const char* kGroupOwner = "groupowner";
inline constexpr const char* kMembers = "members";
inline constexpr const char* kBannedList = "bannedlist";
inline constexpr const char* kIsBlocked = "isblocked";
inline constexpr const char* kMembersCount = "memberscount";

inline constexpr const char* kChatroomId = "chatroomid";
inline constexpr const char* kChatroomOwner = "chatroomowner";
inline constexpr const char* kChatroomSubject = "chatroomsubject";
inline constexpr const char* kChatroomDescription = "chatroomdescription";

// Aggregate columns of the conversation loads.
inline constexpr const char* kTotalCount = "totalCount";
inline constexpr const char* kReadCount = "readCount";

// SQLite step codes.
inline constexpr int kRow = 100;
inline constexpr int kDone = 101;

// Fills each "%s" of the format with the next name, in order.
std::string compose(const char* format, std::initializer_list<const char*> names);

}  // namespace dbnames

// A savepoint around a multi-row write: released by commit(), rolled back
// when it goes away uncommitted, so a failed batch leaves the rows that
// were stored before it untouched. Nests inside an open transaction.
class DbBatch {
 public:
  explicit DbBatch(Connection& connection);
  ~DbBatch();
  DbBatch(const DbBatch&) = delete;
  DbBatch& operator=(const DbBatch&) = delete;
  bool commit();

 private:
  Connection& connection_;
  bool open_ = false;
};

}  // namespace quillon
