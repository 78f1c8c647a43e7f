/*
 * Keeps the signed-in user's groups in step across memory, the local database, the REST server and
 * the protocol channel, and tells listeners what changed. A group object comes from a registry of
 * weak references keyed by id, while the joined groups sit in a second map that keeps them alive.
 * An operation checks the session, the id and the caller's role, runs its protocol step through
 * mucStep, and on success updates the maps, the database row or both. Server events arrive in
 * handleMucEvent and end in the same add and remove methods, so both paths may report one change.
 * Listener calls run as tasks on the callback thread. Most methods report failure through the
 * QXError argument, and a returned group alone does not mean success.
 */
#include "im/groups/QXGroupManager.h"

#include <algorithm>
#include <set>
#include <utility>

#include <rapidjson/document.h>

#include "im/groups/data/QXGroupRest.h"
#include "im/protocol/ChatClient.h"
#include "im/protocol/JID.h"
#include "im/protocol/MUCBody.h"
#include "im/runtime/QXConstants.h"
#include "im/runtime/QXError.h"
#include "im/runtime/QXJsonReader.h"
#include "im/runtime/QXLog.h"
#include "im/runtime/QXTimingCollector.h"
#include "im/runtime/QXUtils.h"
#include "im/session/QXChatConfigs.h"
#include "im/session/QXChatManager.h"
#include "im/session/QXConfigManager.h"
#include "im/session/QXSessionManager.h"
#include "im/storage/QXDatabase.h"

namespace quillon {

namespace {

// A non-empty string member of a JSON object, or none.
std::optional<std::string> textMember(const rapidjson::Value& object, const char* key) {
  // Testing for an object first lets callers pass array elements unchecked, since FindMember may
  // only be called on an object. An empty string comes back as a value and not as none, which is
  // why the group parsers test the id for emptiness themselves.
  if (!object.IsObject()) return std::nullopt;
  const auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsString()) return std::nullopt;
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

// A group whose setting has not been read belongs to no style, so a test that grants something by
// style refuses it.
bool styleIn(const QXGroup& group, std::initializer_list<int32_t> styles) {
  const auto setting = group.groupSetting();
  return setting && std::find(styles.begin(), styles.end(), setting->style) != styles.end();
}

// Without a setting the limit is 0, so a test such as count >= limit reports the group as full
// even at 0 members. Callers that need the real limit read the details first.
int32_t maxUsers(const QXGroup& group) {
  const auto setting = group.groupSetting();
  return setting ? setting->maxUsers : 0;
}

}  // namespace

// The chat manager is a plain pointer this class does not own and may be null; the removal paths
// test it before use.
QXGroupManager::QXGroupManager(std::shared_ptr<QXConfigManager> configManager,
                               std::shared_ptr<QXSessionManager> sessionManager,
                               std::shared_ptr<QXDatabase> database, QXChatManager* chatManager)
    : configManager_(std::move(configManager)),
      sessionManager_(std::move(sessionManager)),
      database_(std::move(database)),
      chatManager_(chatManager) {
  chatDomain_ = configManager_->chatDomain();
  callbackThread_ = sessionManager_->callbackThread();
  // Registration comes last because events may arrive from here on, and their handling uses the
  // chat domain and callback thread set just above.
  sessionManager_->chatClient().registerMucEventHandler(this);
}

QXGroupManager::~QXGroupManager() {
  // Groups the app still holds keep no channel into the protocol client,
  // which goes with the session.
  for (const auto& [id, weak] : groupRegistry_.snapshot())
    if (auto group = weak.lock()) group->getPrivate().resetMuc();
  sessionManager_->chatClient().removeMucEventHandler(this);
}

// ---- listeners ----

void QXGroupManager::addListener(QXGroupManagerListener* listener) {
  if (listener) listeners_.insert(listener);
}

void QXGroupManager::removeListener(QXGroupManagerListener* listener) {
  listeners_.erase(listener);
  // A notification that took the listener before the erase may still be
  // calling it on another thread: wait until it has passed it.
  const auto self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lk(callMutex_);
  // Calls made by this same thread are left out of the wait. Otherwise a listener that removes
  // itself inside its own callback would wait for that callback to end and never return.
  callDone_.wait(lk, [&] {
    return std::none_of(inCall_.begin(), inCall_.end(),
                        [&](const auto& c) { return c.second == listener && c.first != self; });
  });
}

void QXGroupManager::clearListeners() {
  listeners_.clear();
  const auto self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lk(callMutex_);
  // Waits for calls to all listeners, since none stays registered. Again the calling thread's own
  // calls are left out, so a listener may clear the set from inside a callback.
  callDone_.wait(lk, [&] {
    return std::none_of(inCall_.begin(), inCall_.end(),
                        [&](const auto& c) { return c.first != self; });
  });
}

// The walk runs over a copy of the set, so a listener may add or remove
// listeners inside its call; each listener is looked up again right before
// its call, so one removed meanwhile is skipped.
void QXGroupManager::notifyListeners(
    const std::function<void(QXGroupManagerListener&)>& call) {
  const auto self = std::this_thread::get_id();
  for (QXGroupManagerListener* listener : listeners_.snapshot()) {
    {
      // The lookup and the entry into inCall_ share one hold of callMutex_. removeListener erases
      // first and then takes this mutex, so either the lookup misses the listener or the remover
      // sees the entry and waits. Splitting the two steps would let a listener be called after its
      // removal had returned.
      std::lock_guard<std::mutex> lk(callMutex_);
      if (!listeners_.contains(listener)) continue;
      inCall_.emplace_back(self, listener);
    }
    // Made without callMutex_ held, because a listener may add or remove listeners here, and
    // removal takes that mutex.
    call(*listener);
    {
      std::lock_guard<std::mutex> lk(callMutex_);
      // Erases one entry only. If a listener call leads to another notification on this thread,
      // the same pair stands in the list twice, and the outer call must stay recorded until it
      // ends too.
      auto it = std::find(inCall_.begin(), inCall_.end(), std::make_pair(self, listener));
      if (it != inCall_.end()) inCall_.erase(it);
    }
    // Several threads may be waiting for different listeners, so all are woken and each tests its
    // own condition.
    callDone_.notify_all();
  }
}

// The call runs later, when the locals of the posting method are gone. Lambdas handed to this
// method therefore have to capture by value; a captured group pointer also keeps the group alive
// until its listeners have been told.
template <class Call>
void QXGroupManager::postToListeners(Call call) {
  callbackThread_->addCarriedTask([this, call = std::move(call)] { notifyListeners(call); });
}

void QXGroupManager::callbackMyGroupListUpdate() {
  // The list is taken now, on the posting thread, so listeners get the joined groups as they stood
  // at this change and not as they stand when the task runs.
  GroupList groups;
  for (const auto& [id, group] : myGroups_.snapshot()) groups.push_back(group);
  postToListeners([groups = std::move(groups)](QXGroupManagerListener& l) {
    l.onUpdateMyGroupList(groups);
  });
}

// ---- registry and joined groups ----

std::shared_ptr<QXGroup> QXGroupManager::groupWithId(const std::string& groupId) {
  // Lookup and insertion happen under one hold of the registry's mutex, so two threads asking for
  // the same id get the same object. That sharing is what lets a detail read in one place show up
  // in a group the app already holds.
  std::lock_guard<std::recursive_mutex> lk(groupRegistry_.mutex());
  auto& registry = groupRegistry_.data();
  if (auto it = registry.find(groupId); it != registry.end()) {
    if (auto live = it->second.lock()) return live;
    // emplace does not replace an existing key, so the expired entry has to go before the new
    // group can be stored under this id.
    registry.erase(it);
  }
  auto group = std::make_shared<QXGroup>(groupId);
  // The registry stores a weak reference, so the group lives only as long as the caller, the
  // joined map or someone else holds it.
  registry.emplace(groupId, group);
  return group;
}

void QXGroupManager::clearReleasedGroups() {
  // Removes entries whose group nobody holds any more. The list fetches call this while their
  // results are still in a local list, so the groups they are about to return stay registered.
  std::lock_guard<std::recursive_mutex> lk(groupRegistry_.mutex());
  std::erase_if(groupRegistry_.data(), [](const auto& entry) { return entry.second.expired(); });
}

std::shared_ptr<QXGroup> QXGroupManager::myGroupWithId(const std::string& groupId) const {
  return myGroups_.get(groupId).value_or(nullptr);
}

std::shared_ptr<QXGroup> QXGroupManager::myGroupWithPrivate(const QXGroupPrivate& record) const {
  // Matches by the address of the record, not by id, because the onLeave hook is handed only the
  // record. A record whose group is not among the joined ones gives null.
  for (const auto& [id, group] : myGroups_.snapshot())
    if (&group->getPrivate() == &record) return group;
  return nullptr;
}

QXGroupManager::GroupList QXGroupManager::allMyGroups(QXError& error) {
  if (!checkLoggedIn(error)) return {};
  // The flag, not an empty map, decides whether the database is read, so a user without groups
  // does not cause a new read on each call. onDestroy sets it back to 0.
  if (myGroupsLoaded_.load() == 0) return loadAllMyGroupsFromDB();
  GroupList groups;
  for (const auto& [id, group] : myGroups_.snapshot()) groups.push_back(group);
  return groups;
}

QXGroupManager::GroupList QXGroupManager::loadAllMyGroupsFromDB() {
  const int64_t start = currentTimeMillis();
  GroupList loaded = database_->loadAllGroups(groupRegistry_);
  {
    // Clearing and refilling share one hold of the map's mutex, so a thread that takes it never
    // finds the map half filled.
    std::lock_guard<std::recursive_mutex> lk(myGroups_.mutex());
    myGroups_.data().clear();
    for (const auto& group : loaded) myGroups_.data().emplace(group->groupId(), group);
  }
  // Set after the map is filled: a caller that sees 1 reads the map straight away and would
  // otherwise get an incomplete list.
  myGroupsLoaded_.store(1);
  logLoadLocalGroupsTime(start, currentTimeMillis(), static_cast<int32_t>(myGroups_.size()));
  return loaded;
}

void QXGroupManager::addMyGroup(const std::shared_ptr<QXGroup>& group) {
  if (!group) return;
  // A join can be added twice (the operation's own end and the server's
  // event of it, in either order): the row takes what is newest, the
  // listeners hear of one change.
  const bool added = myGroups_.insert(group->groupId(), group);
  database_->saveGroup(group);
  if (added) callbackMyGroupListUpdate();
}

bool QXGroupManager::deletesConversations() const {
  const auto configs = configManager_->getChatConfigs();
  // Without configs the answer is yes, the same as with the option switched on.
  return !configs || configs->isDeleteMessagesWhenExitGroup.load();
}

void QXGroupManager::removeMyGroup(const std::string& groupId) {
  // Removal can be asked for twice, for example by leaveGroup and then by the server's event of
  // the same leave. The second time the group is no longer joined, so the row is not touched and
  // listeners are not told again; only the conversation removal below is repeated.
  if (myGroupWithId(groupId)) {
    myGroups_.erase(groupId);
    database_->removeGroup(groupId, false);
    if (deletesConversations()) {
      QXLog::getInstance().getLogStream() << "removeMyGroup" << " : mChatManager->removeConversation";
      if (chatManager_) chatManager_->removeConversation(groupId, true);
    }
    callbackMyGroupListUpdate();
    return;
  }
  if (deletesConversations() && chatManager_) chatManager_->removeConversation(groupId, true);
}

void QXGroupManager::updateMyGroups(const GroupList& groups) {
  // Starts as the old joined map and ends as the groups the new list lacks. With a and b joined
  // and b and c in the list, the map becomes b and c, and former keeps only a, whose row is then
  // removed.
  std::map<std::string, std::shared_ptr<QXGroup>> former;
  {
    // The registry's mutex is taken before the joined map's. Code that needs both must keep this
    // order, or two threads can block each other.
    std::lock_guard<std::recursive_mutex> registryLock(groupRegistry_.mutex());
    std::lock_guard<std::recursive_mutex> lk(myGroups_.mutex());
    former.swap(myGroups_.data());
    for (const auto& group : groups) {
      former.erase(group->groupId());
      myGroups_.data().emplace(group->groupId(), group);
    }
    myGroupsLoaded_.store(1);
  }
  // The database and conversation work starts after both locks are released. The dropped groups
  // stay alive in former until the method ends, so none is destroyed while the locks are held.
  const bool deleteConversations = deletesConversations();
  for (const auto& [id, group] : former) {
    database_->removeGroup(id, true);
    if (deleteConversations && chatManager_) chatManager_->removeConversation(id, false);
  }
  QXVector<std::shared_ptr<QXGroup>> rows;
  for (const auto& group : groups) rows.push_back(group);
  database_->saveGroups(rows);
  callbackMyGroupListUpdate();
}

void QXGroupManager::setGroupMuc(const std::shared_ptr<QXGroup>& group) {
  // Ties the group's record to the current protocol client and passes this manager along with it.
  // A group from the registry may be new or may have had its channel reset by onDestroy, so this
  // has to be repeated before a protocol step rather than done once.
  group->getPrivate().setMuc(&sessionManager_->chatClient(), currentUserName(), chatDomain_,
                             protocol::JID(group->groupId(), configManager_->appKey(), "", ""),
                             this);
}

QXGroupManager::NameList QXGroupManager::filterOccupants(const NameList& names) {
  const std::string self = currentUserName();
  std::set<std::string> seen;
  NameList out;
  // Keeps the first mention of each name in the given order. For the user ann, the list bob, ann,
  // bob, cat becomes bob, cat. Names are compared exactly, so a different case counts as a
  // different name.
  for (const auto& name : names)
    if (name != self && seen.insert(name).second) out.push_back(name);
  return out;
}

// ---- server lists ----

bool QXGroupManager::fetchGroupList(const std::string& url, bool notFoundIs204,
                                    rapidjson::Document& doc, QXError& error) {
  // The flag notFoundIs204 has two effects here: the callback logs status and body, and a 404 gets
  // a code of its own. The joined list passes true; the public list passes false and reports a 404
  // as an unknown server error.
  const QXRestAnswer answer =
      authorizedGet(*configManager_, url, [&](int status, const std::string& body) {
        if (notFoundIs204)
          QXLog::getInstance().getLogStream()
              << "QXGroupManager::fetchAllMyGroups code: " << status << " response: " << body;
      });
  if (!answer.ok()) {
    if (answer.status == 401)
      error.setErrorCode(QXError::USER_AUTHENTICATION_FAILED);
    else if (answer.status == 404 && notFoundIs204)
      error.setErrorCode(QXError::USER_NOT_FOUND);
    else
      error.setErrorCode(QXError::SERVER_UNKNOWN_ERROR, answer.errorDescription);
    return false;
  }
  // The order of tests matters, because HasMember may only be called on an object. Callers rely on
  // this line: after success they index kKeyData and iterate over it as an array without testing
  // again.
  if (!QXJsonReader::parse(doc, answer.body) || !doc.IsObject() || !doc.HasMember(kKeyData) || !doc[kKeyData].IsArray()) {
    error.setErrorCode(QXError::SERVER_UNKNOWN_ERROR);
    return false;
  }
  error.setErrorCode(QXError::QX_NO_ERROR);
  return true;
}

std::shared_ptr<QXGroup> QXGroupManager::parseJoinedGroup(const rapidjson::Value& object) {
  const auto id = textMember(object, kKeyGroupId);
  // An element without an id cannot be registered, so it is skipped and the rest of the list is
  // still read.
  if (!id || id->empty()) return nullptr;
  // The fields are written into the registered object, so a group the app already holds takes on
  // the new values as well.
  auto group = groupWithId(*id);
  QXGroupPrivate& record = group->getPrivate();
  // One hold over all the setters keeps a reader that takes the record's mutex from seeing a new
  // setting beside an old owner or name.
  std::lock_guard<std::recursive_mutex> lk(record.mutex());
  // The setting is replaced on each read, while owner, name and description change only when the
  // element carries them; a field left out keeps the value held so far.
  record.setGroupSetting(QXGroupPrivate::settingFromJson(object));
  if (auto v = textMember(object, kKeyOwner)) record.setOwner(*v);
  if (auto v = textMember(object, kKeyGroupName)) record.setSubject(*v);
  if (auto v = textMember(object, kKeyDescription)) record.setDescription(*v);
  return group;
}

std::shared_ptr<QXGroup> QXGroupManager::parsePublicGroup(const rapidjson::Value& object) {
  const auto id = textMember(object, kKeyGroupId);
  if (!id || id->empty()) return nullptr;
  auto group = groupWithId(*id);
  // Only the name is taken from a public list entry. A group first met here therefore has no
  // setting yet, which is why searchPublicGroupWithId reads the details when the setting is
  // absent.
  if (auto v = textMember(object, kKeyGroupName)) group->getPrivate().setSubject(*v);
  return group;
}

QXGroupManager::GroupList QXGroupManager::fetchAllMyGroups(QXError& error) {
  if (!checkLoggedIn(error)) return {};
  // Without a network the caller gets the groups held locally together with SERVER_NOT_REACHABLE,
  // since allMyGroups leaves that code in place. A filled list here does not mean the server
  // answered.
  if (!checkNetwork(error)) return allMyGroups(error);
  const int64_t start = currentTimeMillis();
  const std::string url = configManager_->restBaseUrl(true, false) + "/users/" +
                          urlEncode(currentUserName()) + "/joined_chatgroups?detail=true";
  GroupList result;
  int32_t read = 0;
  rapidjson::Document doc;
  if (fetchGroupList(url, true, doc, error)) {
    const auto& data = doc[kKeyData];
    // Counts what the server sent, including entries skipped for lack of an id. With five
    // elements, one of them without an id, the timing log gets 5 and the caller gets four groups.
    read = static_cast<int32_t>(data.Size());
    for (const auto& element : data.GetArray()) {
      if (auto group = parseJoinedGroup(element)) {
        setGroupMuc(group);
        result.push_back(group);
      }
    }
    // Reached only after a good answer, so a failed request returns an empty list but leaves the
    // joined groups and their rows alone. A good answer with an empty array does remove them all.
    updateMyGroups(result);
  }
  clearReleasedGroups();
  logRetrieveGroupsTime(start, currentTimeMillis(), read);
  return result;
}

std::shared_ptr<QXCursorResult> QXGroupManager::getPublicGroupsFromServer(
    const std::string& cursor, int pageSize, QXError& error) {
  // Failure gives an empty page with an empty cursor, never a null pointer.
  if (!checkLoggedIn(error) || !checkNetwork(error))
    return std::make_shared<QXCursorResult>(std::vector<std::shared_ptr<QXBaseObject>>{}, "");
  std::string path = "/publicchatgroups";
  // The cursor is sent only along with a positive page size. Size 20 and cursor ab give
  // ?limit=20&cursor=ab; size 0 asks for the list without parameters and ignores the cursor.
  if (pageSize > 0) {
    path += "?limit=" + std::to_string(pageSize);
    if (!cursor.empty()) path += "&cursor=" + urlEncode(cursor);
  }
  std::vector<std::shared_ptr<QXBaseObject>> page;
  std::string next;
  rapidjson::Document doc;
  if (fetchGroupList(configManager_->restBaseUrl(true, false) + path, false, doc, error)) {
    for (const auto& element : doc[kKeyData].GetArray())
      if (auto group = parsePublicGroup(element)) page.push_back(group);
    // Without a cursor in the answer, next stays empty, and the caller has nothing to continue
    // from.
    if (auto c = textMember(doc, kKeyCursor)) next = *c;
  }
  clearReleasedGroups();
  return std::make_shared<QXCursorResult>(std::move(page), std::move(next));
}

// ---- checks shared by the operations ----

bool QXGroupManager::checkLoggedIn(QXError& error) const {
  // Like the checks after it, this writes to error only on failure and does not clear it on
  // success. A code the caller left in the object therefore survives a passed check.
  if (sessionManager_->loginState() == QXSessionManager::LOGGED_IN) return true;
  error.setErrorCode(QXError::USER_NOT_LOGIN);
  return false;
}

bool QXGroupManager::checkConnected(QXError& error) const {
  if (sessionManager_->connectState() == QXSessionManager::CONNECTED) return true;
  error.setErrorCode(QXError::SERVER_NOT_REACHABLE);
  return false;
}

bool QXGroupManager::checkNetwork(QXError& error) const {
  // Network state 0 counts as no network. This is a weaker demand than checkConnected: the REST
  // reads fetchAllMyGroups, getPublicGroupsFromServer and fetchGroupInfo use it and do not need a
  // connected chat session.
  if (sessionManager_->networkState() != 0) return true;
  error.setErrorCode(QXError::SERVER_NOT_REACHABLE);
  return false;
}

bool QXGroupManager::checkId(const std::string& groupId, QXError& error) {
  if (!groupId.empty()) return true;
  error.setErrorCode(QXError::GROUP_INVALID_ID);
  return false;
}

std::shared_ptr<QXGroup> QXGroupManager::mine(const std::string& groupId, int32_t code,
                                              QXError& error) const {
  auto group = myGroupWithId(groupId);
  if (!group) error.setErrorCode(code);
  return group;
}

bool QXGroupManager::readDetailsIfOwnerUnknown(QXGroup& group, QXError& error) {
  // For operations that only need to know the role. A known owner saves the request, and the other
  // details may then be older than the server's; where the member count or limit matters,
  // readDetailsNow is used instead.
  if (!group.groupOwner().empty()) return true;
  const int32_t code = group.getPrivate().fetchSpecification(*configManager_, false);
  if (code == QXError::QX_NO_ERROR) return true;
  error.setErrorCode(code);
  return false;
}

bool QXGroupManager::readDetailsNow(QXGroup& group, QXError& error) {
  // Reads from the server even when details are held, because its callers go on to compare member
  // count, limit or style, which others may have changed meanwhile.
  const int32_t code = group.getPrivate().fetchSpecification(*configManager_, false);
  if (code == QXError::QX_NO_ERROR && group.groupSetting()) return true;
  error.setErrorCode(code);
  return false;
}

// The stored owner is lower-cased; the current user name is taken as it is.
bool QXGroupManager::isOwner(const QXGroup& group) {
  return toLowerString(group.groupOwner()) == currentUserName();
}

// Runs one protocol operation on a group's record and waits for its code. The code goes into error
// on success as well, so a passed step clears whatever stood there.
template <class Operation>
bool QXGroupManager::mucStep(const std::shared_ptr<QXGroup>& group, Operation operation,
                             QXError& error) {
  setGroupMuc(group);
  // Has to stand before the operation. While this thread is inside it, onDisconnect finds the
  // group in operatingGroups_ and can cancel it; a group recorded later could be missed.
  QXOperatingRecords<QXGroup>::Scope operating(operatingGroups_, group->groupId(), group);
  const int32_t code = operation(group->getPrivate());
  error.setErrorCode(code);
  return code == QXError::QX_NO_ERROR;
}

std::shared_ptr<QXGroup> QXGroupManager::mineChecked(const std::string& groupId, QXError& error) {
  if (!checkLoggedIn(error) || !checkId(groupId, error)) return nullptr;
  auto group = myGroupWithId(groupId);
  // A joined group is returned even when the session is not connected, with SERVER_NOT_REACHABLE
  // set. Callers must therefore test the code as well as the pointer before going on.
  if (!checkConnected(error)) return group;
  if (!group) error.setErrorCode(QXError::GROUP_PERMISSION_DENIED);
  return group;
}

bool QXGroupManager::roleChecked(const std::shared_ptr<QXGroup>& group, bool owner,
                                 QXError& error) {
  // Picks up the offline case of mineChecked, where the group is there but a code is set. It also
  // means error has to come in clear: a code left from an earlier call stops the operation here.
  if (!group || error.code != QXError::QX_NO_ERROR) return false;
  if (!readDetailsIfOwnerUnknown(*group, error)) return false;
  // The flag states which side may proceed. Kicking or renaming passes true and refuses ordinary
  // members; blockGroup and unblockGroup pass false and refuse the owner.
  if (isOwner(*group) == owner) return true;
  error.setErrorCode(QXError::GROUP_PERMISSION_DENIED);
  return false;
}

// ---- operations ----

std::shared_ptr<QXGroup> QXGroupManager::createGroup(const std::string& subject,
                                                     const std::string& description,
                                                     const std::string& welcomeMessage,
                                                     const QXGroupSetting& setting,
                                                     const NameList& invitees, QXError& error) {
  if (!checkLoggedIn(error) || !checkConnected(error)) return nullptr;
  // The record needs a registered group before the server has been asked, so the current time in
  // milliseconds serves as its id at this point.
  auto group = groupWithId(currentTimeMillisString());
  // With the owner filled in at once, later role checks need no details read for a group the user
  // has just made.
  group->getPrivate().setOwner(currentUserName());
  setGroupMuc(group);
  const int32_t code = group->getPrivate().create(subject, description, setting,
                                                  filterOccupants(invitees), welcomeMessage);
  error.setErrorCode(code);
  // On failure the group is not added to the joined map. The registry's weak entry does not keep
  // it alive and is dropped at a later clean-up.
  if (code != QXError::QX_NO_ERROR) return nullptr;
  addMyGroup(group);
  return group;
}

std::shared_ptr<QXGroup> QXGroupManager::joinChecks(const std::string& groupId, QXError& error,
                                                    bool& proceed) {
  // Callers look at proceed, not at the pointer. It is false with a group for one already joined,
  // which comes back with GROUP_ALREADY_JOINED, and false with null for the other refusals.
  proceed = false;
  if (!checkLoggedIn(error) || !checkConnected(error) || !checkId(groupId, error)) return nullptr;
  if (auto joined = myGroupWithId(groupId)) {
    error.setErrorCode(QXError::GROUP_ALREADY_JOINED);
    return joined;
  }
  auto group = groupWithId(groupId);
  // The ban list is read first, so a banned user is refused before the details are requested.
  const int32_t code = group->getPrivate().fetchBans(*configManager_);
  if (code != QXError::QX_NO_ERROR) {
    error.setErrorCode(code);
    return nullptr;
  }
  const auto bans = group->groupBans();
  // Only a list that is present can refuse; when the record holds none after a successful read,
  // the user counts as not banned.
  if (bans && std::find(bans->begin(), bans->end(), currentUserName()) != bans->end()) {
    error.setErrorCode(QXError::GROUP_PERMISSION_DENIED);
    return nullptr;
  }
  if (!readDetailsNow(*group, error)) return nullptr;
  proceed = true;
  return group;
}

std::shared_ptr<QXGroup> QXGroupManager::joinStep(const std::shared_ptr<QXGroup>& group,
                                                  QXError& error) {
  if (!mucStep(group, [](QXGroupPrivate& r) { return r.join(); }, error)) return nullptr;
  addMyGroup(group);
  return group;
}

std::shared_ptr<QXGroup> QXGroupManager::joinPublicGroup(const std::string& groupId,
                                                         QXError& error) {
  bool proceed = false;
  auto group = joinChecks(groupId, error, proceed);
  if (!proceed) return group;
  // The limit is tested before the style here, the other way round from applyJoinPublicGroup. A
  // style 0 group with 200 of 200 members gives GROUP_MEMBERS_FULL here and
  // GROUP_PERMISSION_DENIED there.
  if (group->groupMembersCount() >= maxUsers(*group)) {
    error.setErrorCode(QXError::GROUP_MEMBERS_FULL);
    return nullptr;
  }
  // Style 3 is the one that can be entered directly; a style 2 group needs an application through
  // applyJoinPublicGroup.
  if (styleIn(*group, {3})) return joinStep(group, error);
  error.setErrorCode(QXError::GROUP_PERMISSION_DENIED);
  return nullptr;
}

std::shared_ptr<QXGroup> QXGroupManager::applyJoinPublicGroup(const std::string& groupId,
                                                              const std::string& /*nickname*/,
                                                              const std::string& message,
                                                              QXError& error) {
  bool proceed = false;
  auto group = joinChecks(groupId, error, proceed);
  if (!proceed) return group;
  if (!styleIn(*group, {2, 3})) {
    error.setErrorCode(QXError::GROUP_PERMISSION_DENIED);
    return nullptr;
  }
  if (group->groupMembersCount() >= maxUsers(*group)) {
    error.setErrorCode(QXError::GROUP_MEMBERS_FULL);
    return nullptr;
  }
  // A style 3 group needs no approval, so the user joins at once and the message is not sent. What
  // remains after this line is style 2.
  if (styleIn(*group, {3})) return joinStep(group, error);
  // The request goes to the owner; the group enters the joined groups only
  // when the owner's acceptance arrives.
  if (!mucStep(group, [&](QXGroupPrivate& r) { return r.apply(message); }, error)) return nullptr;
  return group;
}

std::shared_ptr<QXGroup> QXGroupManager::leaveGroup(const std::string& groupId, QXError& error) {
  if (!checkLoggedIn(error) || !checkId(groupId, error)) return nullptr;
  auto group = myGroupWithId(groupId);
  // Offline, the joined group comes back with SERVER_NOT_REACHABLE. The not-joined error below is
  // given only while connected.
  if (!checkConnected(error)) return group;
  if (!group) {
    error.setErrorCode(QXError::GROUP_NOT_JOINED);
    return nullptr;
  }
  if (!readDetailsIfOwnerUnknown(*group, error)) return group;
  // The owner cannot leave, only destroy the group; destroyGroup has the opposite test.
  if (isOwner(*group)) {
    error.setErrorCode(QXError::GROUP_PERMISSION_DENIED);
    return group;
  }
  // Local state goes only after the step succeeded, so a failed leave keeps the group joined. The
  // local pointer keeps the object alive for the return even though the joined map has let go of
  // it.
  if (mucStep(group, [](QXGroupPrivate& r) { return r.leave(); }, error)) removeMyGroup(groupId);
  return group;
}

std::shared_ptr<QXGroup> QXGroupManager::destroyGroup(const std::string& groupId,
                                                      QXError& error) {
  if (!checkLoggedIn(error) || !checkId(groupId, error)) return nullptr;
  auto group = myGroupWithId(groupId);
  if (!checkConnected(error)) return group;
  if (!group) {
    error.setErrorCode(QXError::GROUP_NOT_JOINED);
    return nullptr;
  }
  if (!readDetailsIfOwnerUnknown(*group, error)) return group;
  if (!isOwner(*group)) {
    error.setErrorCode(QXError::GROUP_PERMISSION_DENIED);
    return group;
  }
  // As with leaving, the group stays joined locally when the step fails, and its code is left in
  // error for the caller.
  if (mucStep(group, [](QXGroupPrivate& r) { return r.destroy(); }, error))
    removeMyGroup(groupId);
  return group;
}

std::shared_ptr<QXGroup> QXGroupManager::addOccupants(const std::string& groupId,
                                                      const NameList& members,
                                                      const std::string& welcomeMessage,
                                                      QXError& error) {
  auto group = mineChecked(groupId, error);
  if (!group || error.code != QXError::QX_NO_ERROR) return group;
  // The member count, limit and style used below have to be current, so held details are not
  // enough.
  if (!readDetailsNow(*group, error)) return group;
  // In styles 0 and 2 only the owner may add people; in the others any joined member gets past
  // this test.
  if (styleIn(*group, {0, 2}) && !isOwner(*group)) {
    error.setErrorCode(QXError::GROUP_PERMISSION_DENIED);
    return group;
  }
  const NameList names = filterOccupants(members);
  // Counted after filtering, so the user's own name and repeated names take no places. With 198
  // members and a limit of 200, two new names fit exactly, while three make 201 and are refused.
  if (group->groupMembersCount() + static_cast<int32_t>(names.size()) > maxUsers(*group)) {
    error.setErrorCode(QXError::GROUP_MEMBERS_FULL);
    return group;
  }
  // Nothing left to invite is not an error: the group comes back without a request.
  if (names.empty()) return group;
  // No row is written here. callbackInviteAcception adds the member and updates the row when an
  // invitee's acceptance arrives.
  mucStep(group, [&](QXGroupPrivate& r) { return r.invite(names, welcomeMessage); }, error);
  return group;
}

std::shared_ptr<QXGroup> QXGroupManager::ownerMembersStep(const std::string& groupId,
                                                          const NameList& members,
                                                          NameList& filtered, QXError& error,
                                                          bool& proceed) {
  proceed = false;
  auto group = mineChecked(groupId, error);
  if (!roleChecked(group, true, error)) return group;
  filtered = filterOccupants(members);
  // When filtering leaves no names, proceed stays false without an error, so kick, ban and allow
  // return the group and send nothing.
  proceed = !filtered.empty();
  return group;
}

std::shared_ptr<QXGroup> QXGroupManager::removeOccupants(const std::string& groupId,
                                                         const NameList& members,
                                                         QXError& error) {
  NameList names;
  bool proceed = false;
  auto group = ownerMembersStep(groupId, members, names, error, proceed);
  // The row is updated only after the server carried out the step, so the database does not run
  // ahead of it. The ban and allow operations below keep the same rule.
  if (proceed && mucStep(group, [&](QXGroupPrivate& r) { return r.kick(names); }, error))
    database_->updateGroup(group);
  return group;
}

std::shared_ptr<QXGroup> QXGroupManager::blockOccupants(const std::string& groupId,
                                                        const NameList& members, QXError& error,
                                                        const std::string& /*reason*/) {
  NameList names;
  bool proceed = false;
  auto group = ownerMembersStep(groupId, members, names, error, proceed);
  if (proceed && mucStep(group, [&](QXGroupPrivate& r) { return r.ban(names); }, error))
    database_->updateGroup(group);
  return group;
}

std::shared_ptr<QXGroup> QXGroupManager::unblockOccupants(const std::string& groupId,
                                                          const NameList& members,
                                                          QXError& error) {
  NameList names;
  bool proceed = false;
  auto group = ownerMembersStep(groupId, members, names, error, proceed);
  if (proceed && mucStep(group, [&](QXGroupPrivate& r) { return r.allow(names); }, error))
    database_->updateGroup(group);
  return group;
}

std::shared_ptr<QXGroup> QXGroupManager::changeGroupSubject(const std::string& groupId,
                                                            const std::string& subject,
                                                            QXError& error) {
  auto group = mineChecked(groupId, error);
  if (!roleChecked(group, true, error)) return group;
  // An unchanged subject needs no request and counts as success. The test comes after the role
  // check, so a member who is not the owner is refused even then.
  if (subject == group->groupSubject()) return group;
  if (mucStep(group, [&](QXGroupPrivate& r) { return r.changeSubject(subject); }, error))
    database_->updateGroup(group);
  return group;
}

std::shared_ptr<QXGroup> QXGroupManager::changeDescription(const std::string& groupId,
                                                           const std::string& description,
                                                           QXError& error) {
  auto group = mineChecked(groupId, error);
  if (!roleChecked(group, true, error)) return group;
  if (description == group->groupDescription()) return group;
  if (mucStep(group, [&](QXGroupPrivate& r) { return r.changeDescription(description); }, error))
    database_->updateGroup(group);
  return group;
}

std::shared_ptr<QXGroup> QXGroupManager::fetchGroupInfo(const std::string& groupId,
                                                        QXError& error, bool includeMembers) {
  if (!checkLoggedIn(error) || !checkId(groupId, error)) return nullptr;
  // The group need not be joined; this may create and register a new object. It does not enter the
  // joined groups here.
  auto group = groupWithId(groupId);
  if (!checkNetwork(error)) return group;
  const int64_t start = currentTimeMillis();
  const int32_t code = group->getPrivate().fetchSpecification(*configManager_, includeMembers);
  error.setErrorCode(code);
  if (code == QXError::QX_NO_ERROR) database_->updateGroup(group);
  logRetrieveGroupDetailTime(start, currentTimeMillis(), groupId);
  // After the first two checks the group is returned even if the read failed.
  // callbackDirectJoinedGroup depends on that: null tells it only that the user is not logged in
  // or the id is empty.
  return group;
}

std::optional<QXGroupManager::NameList> QXGroupManager::fetchGroupBansList(
    const std::string& groupId, QXError& error) {
  if (!checkLoggedIn(error) || !checkId(groupId, error)) return std::nullopt;
  auto group = myGroupWithId(groupId);
  // Offline, the list held from an earlier read is returned together with the error code; a group
  // not joined gives none.
  if (!checkConnected(error)) return group ? group->groupBans() : std::nullopt;
  if (!group) {
    error.setErrorCode(QXError::GROUP_PERMISSION_DENIED);
    return std::nullopt;
  }
  if (!readDetailsIfOwnerUnknown(*group, error)) return std::nullopt;
  if (!isOwner(*group)) {
    error.setErrorCode(QXError::GROUP_PERMISSION_DENIED);
    return std::nullopt;
  }
  const int32_t code = group->getPrivate().fetchBans(*configManager_);
  error.setErrorCode(code);
  if (code == QXError::QX_NO_ERROR) database_->updateGroup(group);
  // A failed read also ends here, so the result may be the list held before, with the failure in
  // error.
  return group->groupBans();
}

std::shared_ptr<QXGroup> QXGroupManager::searchPublicGroupWithId(const std::string& groupId,
                                                                 QXError& error) {
  if (!checkLoggedIn(error) || !checkId(groupId, error)) return nullptr;
  auto group = groupWithId(groupId);
  // A held setting is enough for the style test, so a group whose details were read before costs
  // no new request.
  if (!group->groupSetting()) {
    const int32_t code = group->getPrivate().fetchSpecification(*configManager_, false);
    if (code != QXError::QX_NO_ERROR) {
      error.setErrorCode(code);
      return nullptr;
    }
  }
  // Only styles 2 and 3 can be found by search. Another group is reported as not existing rather
  // than as forbidden, although it was read.
  if (styleIn(*group, {2, 3})) return group;
  error.setErrorCode(QXError::GROUP_NOT_EXIST);
  return nullptr;
}

std::shared_ptr<QXGroup> QXGroupManager::blockGroup(const std::string& groupId, QXError& error) {
  auto group = mineChecked(groupId, error);
  if (!roleChecked(group, false, error)) return group;
  if (mucStep(group, [](QXGroupPrivate& r) { return r.block(); }, error))
    database_->updateGroup(group);
  return group;
}

std::shared_ptr<QXGroup> QXGroupManager::unblockGroup(const std::string& groupId,
                                                      QXError& error) {
  auto group = mineChecked(groupId, error);
  if (!roleChecked(group, false, error)) return group;
  if (mucStep(group, [](QXGroupPrivate& r) { return r.unblock(); }, error))
    database_->updateGroup(group);
  return group;
}

void QXGroupManager::acceptJoinApplication(const std::string& groupId,
                                           const std::string& applicant, QXError& error) {
  if (!checkLoggedIn(error) || !checkConnected(error) || !checkId(groupId, error)) return;
  if (applicant.empty()) return error.setErrorCode(QXError::INVALID_USER_NAME);
  auto group = mine(groupId, QXError::GROUP_PERMISSION_DENIED, error);
  // Accepting adds a member, so the count and limit are read afresh before the test below.
  // Declining needs only the owner and is content with the held one.
  if (!group || !readDetailsNow(*group, error)) return;
  if (!isOwner(*group)) return error.setErrorCode(QXError::GROUP_PERMISSION_DENIED);
  if (group->groupMembersCount() >= maxUsers(*group))
    return error.setErrorCode(QXError::GROUP_MEMBERS_FULL);
  if (mucStep(group, [&](QXGroupPrivate& r) { return r.acceptApplication(applicant); }, error))
    database_->updateGroup(group);
}

void QXGroupManager::declineJoinApplication(const std::string& groupId,
                                            const std::string& applicant,
                                            const std::string& reason, QXError& error) {
  if (!checkLoggedIn(error) || !checkConnected(error) || !checkId(groupId, error)) return;
  if (applicant.empty()) return error.setErrorCode(QXError::INVALID_USER_NAME);
  auto group = mine(groupId, QXError::GROUP_PERMISSION_DENIED, error);
  if (!group || !readDetailsIfOwnerUnknown(*group, error)) return;
  if (!isOwner(*group)) return error.setErrorCode(QXError::GROUP_PERMISSION_DENIED);
  mucStep(group, [&](QXGroupPrivate& r) { return r.declineApplication(applicant, reason); },
          error);
}

std::shared_ptr<QXGroup> QXGroupManager::acceptInvitationFromGroup(const std::string& groupId,
                                                                   const std::string& inviter,
                                                                   QXError& error) {
  if (!checkId(groupId, error) || !checkLoggedIn(error) || !checkConnected(error)) return nullptr;
  // Accepting an invitation to a group already joined returns it without an error, unlike
  // joinChecks, which reports GROUP_ALREADY_JOINED.
  if (auto joined = myGroupWithId(groupId)) return joined;
  auto group = groupWithId(groupId);
  if (!mucStep(group, [&](QXGroupPrivate& r) { return r.acceptInvitation(inviter); }, error))
    return nullptr;
  // The result is ignored on purpose of the flow: the server has already accepted the user, so the
  // group is added even when its details could not be read.
  group->getPrivate().fetchSpecification(*configManager_, false);
  addMyGroup(group);
  return group;
}

void QXGroupManager::declineInvitationFromGroup(const std::string& groupId,
                                                const std::string& inviter,
                                                const std::string& reason, QXError& error) {
  if (!checkId(groupId, error) || !checkLoggedIn(error) || !checkConnected(error)) return;
  // An invitation to a group the user is already in can no longer be declined; leaving is a
  // separate operation.
  if (myGroupWithId(groupId)) return error.setErrorCode(QXError::GROUP_PERMISSION_DENIED);
  auto group = groupWithId(groupId);
  mucStep(group, [&](QXGroupPrivate& r) { return r.declineInvitation(inviter, reason); }, error);
}

// ---- hooks ----

void QXGroupManager::onDestroy() {
  // The registry is swapped out under its lock and walked afterwards, so the resets run without
  // holding that mutex.
  QXMap<std::string, std::weak_ptr<QXGroup>>::Container registry;
  {
    std::lock_guard<std::recursive_mutex> lk(groupRegistry_.mutex());
    registry.swap(groupRegistry_.data());
  }
  // Clearing the joined map before the walk drops this class's own references. The weak pointers
  // that still lock are then groups held elsewhere, such as by the app, and only those need their
  // channel reset.
  myGroups_.clear();
  operatingGroups_.clear();
  myGroupsLoaded_.store(0);
  for (const auto& [id, weak] : registry)
    if (auto group = weak.lock()) group->getPrivate().resetMuc();
}

void QXGroupManager::onLeave(QXGroupPrivate& record, int32_t reason) {
  // Any reason other than 0 is reported as destroyed, and 0 as kicked. A record whose group is no
  // longer joined is ignored, so a leave already handled is not announced again through this hook.
  if (auto group = myGroupWithPrivate(record))
    callbackLeaveGroup(group, reason != 0 ? QXGroup::DESTROYED : QXGroup::BE_KICKED);
}

std::string QXGroupManager::currentUserName() { return configManager_->loginUserName(); }

void QXGroupManager::onDisconnect(std::shared_ptr<QXError> error) {
  // Without an error object the waiting operations end with SERVER_NOT_REACHABLE.
  const int32_t code = error ? error->code : QXError::SERVER_NOT_REACHABLE;
  // The walk uses a copy, since a cancelled operation may return on its own thread and drop out of
  // the records meanwhile.
  for (const auto& group : operatingGroups_.snapshot())
    group->getPrivate().cancelAllOperations(code);
}

// ---- group events from the server ----

void QXGroupManager::handleMucEvent(const protocol::MUCBody& body) {
  // Chatroom events are the chatroom manager's.
  if (body.isChatroom()) return;
  const std::string groupId = body.mucId().name();
  const std::string actor = body.from().name();
  const std::string user = currentUserName();
  // The server reports the user's own actions too. They go their own way, because a join by the
  // user changes the joined groups while one by somebody else changes nothing here.
  if (!actor.empty() && actor == user) return handleOwnMucEvent(body, groupId);
  const std::string& reason = body.reason();
  switch (body.operation()) {
    case protocol::MUCBody::kDestroy: {
      auto group = myGroupWithId(groupId);
      // A group that is not joined is taken from the registry, so listeners still get an object
      // with the id.
      callbackLeaveGroup(group ? group : groupWithId(groupId), QXGroup::DESTROYED);
      break;
    }
    case protocol::MUCBody::kApply:
      if (!groupId.empty()) callbackApplyToJoinGroup(groupId, actor, reason);
      break;
    case protocol::MUCBody::kApplyAccept:
      callbackAcceptionFromGroup(groupId);
      break;
    case protocol::MUCBody::kApplyDecline:
      callbackRejectionFromGroup(groupId, reason);
      break;
    case protocol::MUCBody::kInvite: {
      if (groupId.empty()) break;
      const auto configs = configManager_->getChatConfigs();
      // Only a present config with the option on accepts by itself; without configs the listeners
      // are asked.
      if (configs && configs->isAutoAcceptGroupInvitation.load())
        callbackAutoAcceptInvite(groupId, actor, reason);
      else
        callbackInviteToJoinGroup(groupId, actor, reason);
      break;
    }
    case protocol::MUCBody::kInviteAccept:
      if (!groupId.empty()) callbackInviteAcception(groupId, actor);
      break;
    case protocol::MUCBody::kInviteDecline:
      if (!groupId.empty()) callbackInviteDecline(groupId, actor, reason);
      break;
    case protocol::MUCBody::kKick: {
      const auto& tos = body.tos();
      // The event lists the removed users as its targets. When somebody else was kicked, the group
      // stays joined and nothing is announced.
      const bool me = std::any_of(tos.begin(), tos.end(),
                                  [&](const protocol::JID& to) { return to.name() == user; });
      if (!me) break;
      auto group = myGroupWithId(groupId);
      if (!group) {
        group = groupWithId(groupId);
        // For a group not held as joined the details are read first, so the listeners get more
        // than an id. A failed read is ignored, because the announcement matters more.
        group->getPrivate().fetchSpecification(*configManager_, false);
      }
      callbackLeaveGroup(group, QXGroup::BE_KICKED);
      break;
    }
    case protocol::MUCBody::kDirectJoined:
      if (!groupId.empty()) callbackDirectJoinedGroup(groupId, actor, reason);
      break;
    default:
      // Joins, leaves, bans, updates and blocks of other members change nothing.
      break;
  }
}

void QXGroupManager::handleOwnMucEvent(const protocol::MUCBody& body,
                                       const std::string& groupId) {
  // Only what the server carried out counts (a status without a code is no success).
  if (const auto* status = body.status(); status && status->errorCode() != 0) return;
  switch (body.operation()) {
    case protocol::MUCBody::kCreate:
    case protocol::MUCBody::kJoin:
    case protocol::MUCBody::kInviteAccept: {
      // The operation that caused the event may have added the group already; then nothing is
      // saved or announced a second time.
      if (myGroupWithId(groupId)) break;
      auto group = groupWithId(groupId);
      // Made by the user: the owner. A join keeps the owner as held (the
      // next details read fills an empty one).
      if (body.operation() == protocol::MUCBody::kCreate)
        group->getPrivate().setOwner(currentUserName());
      // The channel is set before the group is added, as adding it posts the list to the
      // listeners.
      setGroupMuc(group);
      addMyGroup(group);
      break;
    }
    case protocol::MUCBody::kDestroy:
    case protocol::MUCBody::kLeave:
      // When leaveGroup or destroyGroup came first, this call finds the group gone and does not
      // notify again.
      removeMyGroup(groupId);
      break;
    case protocol::MUCBody::kDirectJoined:
      if (!groupId.empty()) callbackDirectJoinedGroup(groupId, body.from().name(), body.reason());
      break;
    default:
      break;
  }
}

void QXGroupManager::callbackInviteToJoinGroup(const std::string& groupId,
                                               const std::string& inviter,
                                               const std::string& message) {
  // Only ids and names are passed on: the user is not a member yet, so no group object is made for
  // the invitation.
  postToListeners([groupId, inviter, message](QXGroupManagerListener& l) {
    l.onInviteToJoinGroup(groupId, inviter, message);
  });
}

void QXGroupManager::callbackAutoAcceptInvite(const std::string& groupId,
                                              const std::string& inviter,
                                              const std::string& message) {
  // Accepting talks to the server before it returns, so it runs as a task on the callback thread
  // and not inside the event handler.
  callbackThread_->addTask([this, groupId, inviter, message] {
    QXError error;
    auto group = acceptInvitationFromGroup(groupId, inviter, error);
    // The list update the acceptance posted runs after this task: the
    // listeners hear the join first.
    if (error.code != QXError::QX_NO_ERROR) return;
    // Called directly instead of posted, since this task is already on the callback thread. The
    // call finishes before the task does, which makes capturing the locals by reference possible
    // here.
    notifyListeners(
        [&](QXGroupManagerListener& l) { l.onJoinedGroup(group, inviter, message); });
  });
}

void QXGroupManager::callbackDirectJoinedGroup(const std::string& groupId,
                                               const std::string& inviter,
                                               const std::string& message) {
  auto group = myGroupWithId(groupId);
  if (!group) {
    QXError error;
    group = fetchGroupInfo(groupId, error, false);
    if (!group) return;
    // Joined by the server: the group is the user's even when its details
    // could not be read.
    addMyGroup(group);
  }
  postToListeners([group, inviter, message](QXGroupManagerListener& l) {
    l.onJoinedGroup(group, inviter, message);
  });
}

void QXGroupManager::callbackInviteAcception(const std::string& groupId,
                                             const std::string& invitee) {
  // The group must be joined already; an acceptance for another one changes nothing. The new
  // member goes into the record and the row before listeners are told, so they find it in the
  // group.
  auto group = myGroupWithId(groupId);
  if (!group) return;
  group->getPrivate().addMember(invitee);
  database_->updateGroup(group);
  postToListeners(
      [group, invitee](QXGroupManagerListener& l) { l.onInviteAcception(group, invitee); });
}

void QXGroupManager::callbackInviteDecline(const std::string& groupId,
                                           const std::string& invitee,
                                           const std::string& reason) {
  auto group = myGroupWithId(groupId);
  if (!group) return;
  postToListeners([group, invitee, reason](QXGroupManagerListener& l) {
    l.onInviteDecline(group, invitee, reason);
  });
}

void QXGroupManager::callbackApplyToJoinGroup(const std::string& groupId,
                                              const std::string& applicant,
                                              const std::string& reason) {
  auto group = myGroupWithId(groupId);
  if (!group) {
    QXError error;
    group = fetchGroupInfo(groupId, error, false);
    // A joined group passes without this test. One that is not held as joined is read from the
    // server, and the application is passed on only if the user turns out to own it.
    if (!group || !isOwner(*group)) return;
  }
  postToListeners([group, applicant, reason](QXGroupManagerListener& l) {
    l.onApplyToJoinGroup(group, applicant, reason);
  });
}

void QXGroupManager::callbackAcceptionFromGroup(const std::string& groupId) {
  auto group = groupWithId(groupId);
  // Completes applyJoinPublicGroup: only now does the group become one of the user's. The result
  // of the read is ignored, since membership does not depend on the details.
  group->getPrivate().fetchSpecification(*configManager_, false);
  setGroupMuc(group);
  // If the group is new to the joined map, this posts the list update ahead of the acceptance
  // notice below.
  addMyGroup(group);
  postToListeners([group](QXGroupManagerListener& l) { l.onAcceptionFromGroup(group); });
}

void QXGroupManager::callbackRejectionFromGroup(const std::string& groupId,
                                                const std::string& reason) {
  postToListeners(
      [groupId, reason](QXGroupManagerListener& l) { l.onRejectionFromGroup(groupId, reason); });
}

void QXGroupManager::callbackLeaveGroup(const std::shared_ptr<QXGroup>& group,
                                        QXGroup::QXGroupLeaveReason reason) {
  if (!group) return;
  // Removed before the notice is posted, so a listener that asks for the joined groups in its
  // callback no longer finds this one. The pointer captured below keeps the object usable for it.
  removeMyGroup(group->groupId());
  postToListeners([group, reason](QXGroupManagerListener& l) { l.onLeaveGroup(group, reason); });
}

}  // namespace quillon
