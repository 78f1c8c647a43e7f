// The tables beside the messages: contacts, blacklist, groups, chatrooms
// and the profile row with the REST token and the roster version.

#include "im/groups/data/QXChatroom.h"
#include "im/groups/data/QXGroup.h"
#include "im/runtime/QXLog.h"
#include "im/storage/Connection.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXDatabaseNames.h"
#include "im/storage/Statement.h"

namespace quillon {

using Lock = std::lock_guard<std::recursive_mutex>;
using namespace dbnames;

namespace {

// Steps through the whole result and keeps column 0, so with the callers' SELECT * the name has to
// stay the first column of its table. A null connection, a failed query and an empty table all
// give the same empty list, and a step that returns anything but kRow ends the read with the names
// gathered so far.
std::vector<std::string> firstColumnOfRows(Connection* connection, const char* sql) {
  std::vector<std::string> names;
  if (!connection)
    return names;
  if (auto stmt = connection->executeQuery(sql)) {
    while (stmt->step() == kRow)
      names.push_back(Statement::columnString(stmt->column(0)));
  }
  return names;
}

}  // namespace

// --- Contacts ---

QXDatabase::NameList QXDatabase::loadContacts() {
  Lock lk(mutex_);
  return firstColumnOfRows(connection_.get(), "SELECT * from contact");
}

void QXDatabase::addContact(const std::string& userName) {
  Lock lk(mutex_);
  if (!connection_ || userName.empty())
    return;
  // The name is bound rather than pasted into the text, so quotes in it stay plain data. The
  // result is dropped: a caller is not told whether the row went in.
  connection_->executeUpdate("INSERT INTO contact (username) VALUES (?)",
                             {QXAttributeValue(userName)});
}

void QXDatabase::removeContact(const std::string& userName) {
  Lock lk(mutex_);
  if (!connection_ || userName.empty())
    return;
  connection_->executeUpdate("DELETE from contact where username = ?",
                             {QXAttributeValue(userName)});
}

void QXDatabase::saveContacts(const QXVector<std::string>& names) {
  Lock lk(mutex_);
  if (!connection_)
    return;
  const auto list = names.snapshot();
  // Contacts are only ever added here, with no delete beforehand, so an empty list leaves the
  // table as it is. saveBlackList differs: there an empty list clears the table.
  if (list.empty())
    return;
  DbBatch batch(*connection_);
  // A name already stored makes its insert fail; that is expected and the
  // other names still go in.
  for (const auto& name : list) {
    if (!name.empty()) {
      connection_->executeUpdate("INSERT INTO contact (username) VALUES (?)",
                                 {QXAttributeValue(name)});
    }
  }
  batch.commit();
}

bool QXDatabase::clearContacts() {
  Lock lk(mutex_);
  if (!connection_)
    return false;
  // A delete that matches no rows still ends in kDone, so clearing an already empty table returns
  // true.
  return connection_->executeUpdate(compose("DELETE FROM '%s'", {kContact})) == kDone;
}

// --- Blacklist ---

QXDatabase::NameList QXDatabase::loadBlackList() {
  Lock lk(mutex_);
  return firstColumnOfRows(connection_.get(), "SELECT * from blacklist");
}

void QXDatabase::saveBlackList(const QXVector<std::string>& names) {
  Lock lk(mutex_);
  if (!connection_)
    return;
  const auto list = names.snapshot();
  // One batch, so the old list is never gone without the new one in place.
  DbBatch batch(*connection_);
  // Returning here destroys the batch uncommitted, which rolls back to the old list.
  if (connection_->executeUpdate("DELETE from blacklist") != kDone)
    return;
  for (const auto& name : list) {
    if (!name.empty()) {
      // The result is not checked: an insert that fails leaves out that one name, and the batch
      // still commits the delete and the other names.
      connection_->executeUpdate("INSERT INTO blacklist (username) VALUES (?)",
                                 {QXAttributeValue(name)});
    }
  }
  batch.commit();
}

void QXDatabase::addToBlackList(const std::string& userName) {
  Lock lk(mutex_);
  if (!connection_ || userName.empty())
    return;
  connection_->executeUpdate("INSERT INTO blacklist (username) VALUES (?)",
                             {QXAttributeValue(userName)});
}

void QXDatabase::removeFromBlackList(const std::string& userName) {
  Lock lk(mutex_);
  if (!connection_ || userName.empty())
    return;
  connection_->executeUpdate("DELETE FROM blacklist where username = ?",
                             {QXAttributeValue(userName)});
}

bool QXDatabase::clearBlackList() {
  Lock lk(mutex_);
  if (!connection_)
    return false;
  return connection_->executeUpdate(compose("DELETE FROM '%s'", {kBlacklist})) == kDone;
}

// --- Groups ---

namespace {

// Builds the nine column values after the id, in the order in which saveGroup and updateGroup name
// their columns; a change to one of the three lists must be made in all of them. The id is left
// out because the insert needs it first and the update last. Holding the group's mutex throughout
// keeps another thread that takes it from changing the group between two reads. A group without a
// setting is stored with style 0 and maxUsers 200.
std::vector<QXAttributeValue> groupValues(const QXGroup& group) {
  QXGroupPrivate& d = group.getPrivate();
  std::lock_guard<std::recursive_mutex> lk(d.mutex());
  const auto setting = d.setting();
  const auto members = d.members();
  const auto bans = d.bans();
  return {
      QXAttributeValue(d.subject()),
      QXAttributeValue(d.description()),
      QXAttributeValue(setting ? setting->style : 0),
      QXAttributeValue(setting ? setting->maxUsers : 200),
      QXAttributeValue(d.owner()),
      QXAttributeValue(QXDatabase::joinList(members ? &*members : nullptr)),
      QXAttributeValue(QXDatabase::joinList(bans ? &*bans : nullptr)),
      QXAttributeValue(d.isMessageBlocked()),
      QXAttributeValue(d.membersCount()),
  };
}

}  // namespace

// Replaces the whole row when the id is already stored, so each column takes the object's current
// value. A null group or an empty id gives false, which makes runGroupBatch abandon its whole
// batch.
bool QXDatabase::saveGroup(const std::shared_ptr<QXGroup>& group) {
  Lock lk(mutex_);
  if (!connection_ || !group || group->groupId().empty())
    return false;
  // Made once and never destroyed: the IM client's worker threads may still use
  // it while the process's statics are destroyed at its end.
  static const std::string& sql = *new std::string(compose(
      "INSERT OR REPLACE INTO '%s' (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s) VALUES (?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?);",
      {kGroup, kGroupId, kGroupSubject, kGroupDescription, kGroupStyle, kMaxUsersCount, kGroupOwner,
       kMembers, kBannedList, kIsBlocked, kMembersCount}));
  // The database mutex is already held when groupValues takes the group's own. Code that held a
  // group's mutex while calling in here would take the two in the opposite order and could
  // deadlock.
  auto values = groupValues(*group);
  // The id goes in front to match kGroupId as the first of the ten columns.
  values.insert(values.begin(), QXAttributeValue(group->groupId()));
  return connection_->executeUpdate(sql, values) == kDone;
}

// Changes an existing row only. An UPDATE that matches nothing still ends in kDone, so true does
// not prove that the group was stored.
bool QXDatabase::updateGroup(const std::shared_ptr<QXGroup>& group) {
  Lock lk(mutex_);
  if (!connection_ || !group || group->groupId().empty())
    return false;
  static const std::string& sql = *new std::string(
      compose("UPDATE '%s' SET %s=?, %s=?, %s=?, %s=?, %s=?, %s=?, %s=?, %s=?, %s=? WHERE %s=?",
              {kGroup, kGroupSubject, kGroupDescription, kGroupStyle, kMaxUsersCount, kGroupOwner,
               kMembers, kBannedList, kIsBlocked, kMembersCount, kGroupId}));
  auto values = groupValues(*group);
  // The id comes last here, for the placeholder in the WHERE clause after the nine SET values.
  values.emplace_back(group->groupId());
  return connection_->executeUpdate(sql, values) == kDone;
}

bool QXDatabase::removeGroup(const std::string& groupId, bool removeConversation) {
  Lock lk(mutex_);
  if (!connection_ || groupId.empty())
    return false;
  static const std::string& sql =
      *new std::string(compose("DELETE FROM '%s' WHERE %s = ?", {kGroup, kGroupId}));
  const bool done = connection_->executeUpdate(sql, {QXAttributeValue(groupId)}) == kDone;
  // The conversation is touched only when asked for and only after the group's delete succeeded.
  // The two deletes share no batch, so false from the second one comes with the group row already
  // removed.
  if (!removeConversation || !done)
    return done;
  // NOCASE ignores ASCII case, so removing group "AB1" also removes a conversation stored as
  // "ab1".
  static const std::string& convSql =
      *new std::string(compose("DELETE FROM %s WHERE %s = ? COLLATE NOCASE", {kConversation, kId}));
  return connection_->executeUpdate(convSql, {QXAttributeValue(groupId)}) == kDone;
}

bool QXDatabase::clearGroups() {
  Lock lk(mutex_);
  if (!connection_)
    return false;
  return connection_->executeUpdate(compose("DELETE FROM '%s'", {kGroup})) == kDone;
}

// Shared by saveGroups and insertGroups. It holds the mutex across the whole batch while
// clearGroups and saveGroup lock it again, which works only because the mutex is recursive.
bool QXDatabase::runGroupBatch(const QXVector<std::shared_ptr<QXGroup>>& groups, bool clearFirst) {
  Lock lk(mutex_);
  if (!connection_)
    return false;
  const auto list = groups.snapshot();
  // With nothing to clear and nothing to add the call succeeds at once. An empty list with
  // clearFirst goes on and empties the table.
  if (list.empty() && !clearFirst)
    return true;
  // Any failure rolls the whole batch back: the stored groups stay as they
  // were.
  DbBatch batch(*connection_);
  if (clearFirst && !clearGroups())
    return false;
  for (const auto& g : list) {
    if (!saveGroup(g))
      return false;
  }
  return batch.commit();
}

// Makes the table match the given list: stored groups that are not in it are gone after the
// commit.
bool QXDatabase::saveGroups(const QXVector<std::shared_ptr<QXGroup>>& groups) {
  return runGroupBatch(groups, true);
}

// Adds the given groups, replacing rows with the same id and leaving the other rows alone.
bool QXDatabase::insertGroups(const QXVector<std::shared_ptr<QXGroup>>& groups) {
  return runGroupBatch(groups, false);
}

namespace {

// The live object for the id from the manager's map, or a new one added to
// it; expired entries are dropped.
template <class T>
std::shared_ptr<T> liveOrNew(QXMap<std::string, std::weak_ptr<T>>& live, const std::string& id) {
  // Held from the lookup to the insert, so two threads asking for the same id cannot each create
  // an object.
  std::lock_guard<std::recursive_mutex> lk(live.mutex());
  auto& data = live.data();
  auto it = data.find(id);
  if (it != data.end()) {
    if (auto held = it->second.lock())
      return held;
    // The dead entry has to go first: emplace does not overwrite an existing key, so the new
    // object would otherwise never be registered.
    data.erase(it);
  }
  auto created = std::make_shared<T>(id);
  // The map keeps only a weak reference. The returned pointer is the one that keeps a new object
  // alive, so the caller must hold on to it.
  data.emplace(id, created);
  return created;
}

}  // namespace

// Reads the row the statement stands on, so step() must have returned kRow before. If the group is
// already live, its fields are overwritten in place and other holders of the object see the stored
// values. A row without an id gives null, which loadAllGroups skips.
std::shared_ptr<QXGroup> QXDatabase::groupFromStatement(Statement& stmt, GroupMap& live) {
  const std::string id = stmt.stringByName(kGroupId);
  if (id.empty())
    return nullptr;
  auto group = liveOrNew(live, id);
  QXGroupPrivate& d = group->getPrivate();
  d.setSubject(stmt.stringByName(kGroupSubject));
  d.setDescription(stmt.stringByName(kGroupDescription));
  d.setOwner(stmt.stringByName(kGroupOwner));
  d.setMembersCount(stmt.intByName(kMembersCount));
  // A setting is created for each row, even if the group had none when saved: such a group comes
  // back with the stored defaults, style 0 and maxUsers 200.
  d.setGroupSetting(std::make_unique<QXGroupSetting>(stmt.intByName(kGroupStyle),
                                                     stmt.intByName(kMaxUsersCount)));
  d.setMessageBlocked(stmt.intByName(kIsBlocked) != 0);
  d.setBans(splitList(Statement::columnText(stmt.columnNamed(kBannedList))));
  d.setMembers(splitList(Statement::columnText(stmt.columnNamed(kMembers))));
  return group;
}

QXDatabase::GroupList QXDatabase::loadAllGroups(GroupMap& live) {
  Lock lk(mutex_);
  GroupList groups;
  if (!connection_)
    return groups;
  // There is no ORDER BY, so callers must not rely on the order of the groups.
  if (auto stmt = connection_->executeQuery(compose("SELECT * FROM '%s'", {kGroup}))) {
    while (stmt->step() == kRow) {
      if (auto g = groupFromStatement(*stmt, live))
        groups.push_back(std::move(g));
    }
  }
  return groups;
}

// --- Chatrooms ---

bool QXDatabase::saveChatroom(const std::shared_ptr<QXChatroom>& chatroom) {
  Lock lk(mutex_);
  if (!connection_ || !chatroom || chatroom->chatroomId().empty())
    return false;
  // Unlike saveGroup, a row that clashes with a stored unique key is ignored: the old row stays
  // unchanged and the call still returns true.
  static const std::string& sql = *new std::string(
      compose("INSERT OR IGNORE INTO '%s' (%s, %s, %s, %s) VALUES (?, ?, ?, ?);",
              {kChatroom, kChatroomId, kChatroomOwner, kChatroomSubject, kChatroomDescription}));
  return connection_->executeUpdate(sql, {QXAttributeValue(chatroom->chatroomId()),
                                          QXAttributeValue(chatroom->chatroomOwner()),
                                          QXAttributeValue(chatroom->chatroomSubject()),
                                          QXAttributeValue(chatroom->chatroomDescription())}) ==
         kDone;
}

bool QXDatabase::removeChatroom(const std::string& chatroomId) {
  Lock lk(mutex_);
  if (!connection_ || chatroomId.empty())
    return false;
  static const std::string& sql =
      *new std::string(compose("DELETE FROM '%s' WHERE %s = ?", {kChatroom, kChatroomId}));
  return connection_->executeUpdate(sql, {QXAttributeValue(chatroomId)}) == kDone;
}

bool QXDatabase::insertChatrooms(const QXVector<std::shared_ptr<QXChatroom>>& chatrooms) {
  Lock lk(mutex_);
  if (!connection_)
    return false;
  const auto list = chatrooms.snapshot();
  if (list.empty())
    return true;
  DbBatch batch(*connection_);
  for (const auto& c : list) {
    // A room that is already stored does not stop the batch, but a null room or one with an empty
    // id does, and the rooms inserted before it are rolled back.
    if (!saveChatroom(c))
      return false;
  }
  return batch.commit();
}

std::shared_ptr<QXChatroom> QXDatabase::chatroomFromStatement(Statement& stmt, ChatroomMap& live) {
  const std::string id = stmt.stringByName(kChatroomId);
  if (id.empty())
    return nullptr;
  // Reuses the live room if there is one, so the setters below refresh an object that others may
  // be holding.
  auto room = liveOrNew(live, id);
  QXChatroomPrivate& d = room->getPrivate();
  d.setSubject(stmt.stringByName(kChatroomSubject));
  d.setDescription(stmt.stringByName(kChatroomDescription));
  d.setOwner(stmt.stringByName(kChatroomOwner));
  return room;
}

QXDatabase::ChatroomList QXDatabase::loadAllChatrooms(ChatroomMap& live) {
  Lock lk(mutex_);
  ChatroomList rooms;
  if (!connection_)
    return rooms;
  if (auto stmt = connection_->executeQuery(compose("SELECT * FROM '%s'", {kChatroom}))) {
    while (stmt->step() == kRow) {
      if (auto r = chatroomFromStatement(*stmt, live))
        rooms.push_back(std::move(r));
    }
  }
  return rooms;
}

// --- Profile ---

bool QXDatabase::loadToken(const std::string& userName, std::string& token, int64_t& tokenTime) {
  Lock lk(mutex_);
  if (!connection_ || userName.empty())
    return false;
  static const std::string& sql =
      *new std::string(compose("SELECT * FROM %s WHERE %s=?", {kProfile, kUsername}));
  auto stmt = connection_->executeQuery(sql, {QXAttributeValue(userName)});
  if (!stmt || stmt->step() != kRow)
    return false;
  token = stmt->stringByName(kToken);
  tokenTime = stmt->int64ByName(kTokenSavedTime);
  return true;
}

// The caller must hold mutex_ and have checked connection_. The row is written under openUser_ and
// replaced as a whole, so a caller changing one value has to pass the current state of the others.
bool QXDatabase::writeProfileLocked(const std::string& token,
                                    int64_t tokenTime,
                                    const std::string& rosterVersion) {
  static const std::string& sql =
      *new std::string(compose("INSERT OR REPLACE INTO '%s' (%s, %s, %s, %s) VALUES(?, ?, ?, ?);",
                               {kProfile, kUsername, kToken, kTokenSavedTime, kRosterVersion}));
  return connection_->executeUpdate(
             sql, {QXAttributeValue(openUser_), QXAttributeValue(token),
                   QXAttributeValue(tokenTime), QXAttributeValue(rosterVersion)}) == kDone;
}

// The read of the other profile value and the write of the row run under
// one hold of the mutex, so a token save and a roster save racing each
// other never write back a stale value.
bool QXDatabase::saveToken(const std::string& userName,
                           const std::string& token,
                           int64_t tokenTime) {
  QXLog::getInstance().getDebugLogStream()
      << "saveToken(): user: " << userName << " time: " << tokenTime;
  bool ok = false;
  {
    Lock lk(mutex_);
    if (connection_ && !userName.empty()) {
      // loadRosterVersion runs before the row is replaced, since the replacement would otherwise
      // wipe the version. It locks the recursive mutex a second time.
      ok = writeProfileLocked(token, tokenTime, loadRosterVersion());
    }
  }
  QXLog::getInstance().getDebugLogStream() << "savetoken() result: " << (ok ? 1 : 0);
  return ok;
}

// An empty string stands alike for no connection, no profile row and a row with an empty version.
std::string QXDatabase::loadRosterVersion() {
  Lock lk(mutex_);
  if (!connection_)
    return std::string();
  auto stmt = connection_->executeQuery(compose("SELECT * FROM %s", {kProfile}));
  if (!stmt || stmt->step() != kRow)
    return std::string();
  return stmt->stringByName(kRosterVersion);
}

bool QXDatabase::saveRosterVersion(const std::string& rosterVersion) {
  Lock lk(mutex_);
  QXLog::getInstance().getDebugLogStream() << "saveRosterVersion(): user: " << openUser_;
  if (!connection_)
    return false;
  std::string token;
  int64_t tokenTime = -1;
  // The result can be ignored: without a stored row the token stays empty and the time -1, and
  // these are written along with the new version.
  loadToken(openUser_, token, tokenTime);
  return writeProfileLocked(token, tokenTime, rosterVersion);
}

}  // namespace quillon
