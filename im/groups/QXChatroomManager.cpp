/*
 * Keeps the user's chatrooms: the joined ones, those still waiting to be left, and one shared
 * object per id. Calls from the app run an operation on the chatroom's record and then bring the
 * joined set, the database and the list callback into line. Events from the protocol client change
 * the same set and reach the listeners on the callback thread. The leaves after login or a
 * reconnection run on a task thread of the manager. A chatroom needs setChatroomMuc before it
 * joins or leaves, and a disconnect cancels the operations in progress.
 */
#include "im/groups/QXChatroomManager.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <utility>

#include "im/groups/QXRestGet.h"
#include "im/protocol/ChatClient.h"
#include "im/protocol/JID.h"
#include "im/protocol/MUCBody.h"
#include "im/runtime/QXConstants.h"
#include "im/runtime/QXError.h"
#include "im/runtime/QXJsonReader.h"
#include "im/runtime/QXUtils.h"
#include "im/session/QXChatConfigs.h"
#include "im/session/QXChatManager.h"
#include "im/session/QXConfigManager.h"
#include "im/session/QXSessionManager.h"
#include "im/storage/QXDatabase.h"

namespace quillon {

namespace {

// A missing member and one of another type both give "". The length is passed along so that a text
// with a zero byte inside is not cut short.
std::string text(const rapidjson::Value& object, const char* key) {
  const auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsString()) return {};
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

// Sets the code when the condition holds; answers the condition.
bool refuse(QXError& error, bool condition, int32_t code) {
  if (condition) error.setErrorCode(code);
  return condition;
}

// Tells an empty text that is present from a missing one, which text alone cannot do, as it gives
// "" for both.
bool hasText(const rapidjson::Value& object, const char* key) {
  const auto it = object.FindMember(key);
  return it != object.MemberEnd() && it->value.IsString();
}

}  // namespace

QXChatroomManager::QXChatroomManager(std::shared_ptr<QXConfigManager> configManager,
                                     std::shared_ptr<QXSessionManager> sessionManager,
                                     std::shared_ptr<QXDatabase> database,
                                     QXChatManager* chatManager)
    : configManager_(std::move(configManager)),
      sessionManager_(std::move(sessionManager)),
      database_(std::move(database)),
      chatManager_(chatManager) {
  // Read through the members, as the parameters of the same kind were moved from in the
  // initializer list.
  chatDomain_ = configManager_->chatDomain();
  conferenceDomain_ = configManager_->conferenceDomain();
  callbackThread_ = sessionManager_->callbackThread();
  sessionManager_->chatClient().registerMucEventHandler(this);
  taskThread_ = std::make_shared<QXTaskQueueThread>();
}

QXChatroomManager::~QXChatroomManager() {
  // The task thread is joined below, its queued tasks dropped; an operation
  // it is running (an automatic leave waiting for its answer) ends now, as
  // nothing would answer or cancel it any more.
  for (const auto& [id, weak] : chatroomRegistry_.snapshot())
    if (auto chatroom = weak.lock()) chatroom->getPrivate().closeOperations(QXError::USER_NOT_LOGIN);
  // The channels may be reset only after this join: a task still running could otherwise use one,
  // or set it again through setChatroomMuc.
  taskThread_.reset();
  // Chatrooms the app still holds keep no channel into the protocol client,
  // which goes with the session.
  for (const auto& [id, weak] : chatroomRegistry_.snapshot())
    if (auto chatroom = weak.lock()) chatroom->getPrivate().resetMuc();
  sessionManager_->chatClient().removeMucEventHandler(this);
}

// Only the pointer is kept, so a listener must be removed before it is destroyed. Null is not
// stored, which lets notifyListeners dereference each entry without a test.
void QXChatroomManager::addListener(QXChatroomManagerListener* listener) {
  if (listener) listeners_.insert(listener);
}

void QXChatroomManager::removeListener(QXChatroomManagerListener* listener) {
  listeners_.erase(listener);
}

void QXChatroomManager::clearListeners() { listeners_.clear(); }

void QXChatroomManager::setJoinedChatroomsCallback(JoinedChatroomsCallback callback) {
  std::lock_guard<std::mutex> lk(callbackMutex_);
  joinedChatroomsCallback_ = std::move(callback);
}

// ---- checks ----

bool QXChatroomManager::loggedIn() const { return sessionManager_->loginState() == QXSessionManager::LOGGED_IN; }
bool QXChatroomManager::networkAvailable() const { return sessionManager_->networkState() != 0; }
// Joining and leaving need this live connection; the REST calls ask only for the login and a
// network.
bool QXChatroomManager::connected() const {
  return sessionManager_->connectState() == QXSessionManager::CONNECTED;
}

std::string QXChatroomManager::currentUserName() { return configManager_->loginUserName(); }

// True only when the configs forbid the owner to leave and the current user is the owner; without
// configs it is false. Only the owner's name is lowered before the comparison, so the owner "Anna"
// matches the user "anna".
bool QXChatroomManager::ownerMayNotLeave(const QXChatroom& chatroom) {
  const auto configs = configManager_->getChatConfigs();
  if (!configs || configs->isChatroomOwnerLeaveAllowed) return false;
  std::string owner = chatroom.chatroomOwner();
  // The unsigned char matters: tolower is undefined for negative values, which bytes above 127 can
  // become as plain char.
  std::transform(owner.begin(), owner.end(), owner.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return currentUserName() == owner;
}

bool QXChatroomManager::deleteMessagesOnLeave() const {
  const auto configs = configManager_->getChatConfigs();
  // Without configs the messages are deleted.
  return !configs || configs->isDeleteMessagesWhenExitChatRoom;
}

// ---- registry ----

std::shared_ptr<QXChatroom> QXChatroomManager::chatroomWithId(const std::string& chatroomId) {
  // Held from the lookup to the insertion, so that two threads asking for the same id get the same
  // object.
  std::lock_guard<std::recursive_mutex> lk(chatroomRegistry_.mutex());
  auto& registry = chatroomRegistry_.data();
  if (auto it = registry.find(chatroomId); it != registry.end()) {
    if (auto live = it->second.lock()) return live;
    // The entry's chatroom is gone. It has to be erased, as emplace below would leave an existing
    // entry in place.
    registry.erase(it);
  }
  auto chatroom = std::make_shared<QXChatroom>(chatroomId);
  // The registry holds the chatroom weakly, so it lives only as long as a caller or the joined set
  // keeps it.
  registry.emplace(chatroomId, chatroom);
  return chatroom;
}

// Drops entries whose chatrooms nobody holds any more; otherwise each listed chatroom would leave
// its id behind in the registry.
void QXChatroomManager::clearReleasedChatrooms() {
  std::lock_guard<std::recursive_mutex> lk(chatroomRegistry_.mutex());
  std::erase_if(chatroomRegistry_.data(), [](const auto& e) { return e.second.expired(); });
}

std::shared_ptr<QXChatroom> QXChatroomManager::joinedChatroomById(
    const std::string& chatroomId) const {
  std::lock_guard<std::recursive_mutex> lk(chatroomRegistry_.mutex());
  return joinedChatrooms_.get(chatroomId).value_or(nullptr);
}

bool QXChatroomManager::isPendingLeave(const std::string& chatroomId) const {
  return pendingLeaveChatrooms_.contains(chatroomId);
}

// ---- listing ----

std::shared_ptr<QXChatroom> QXChatroomManager::parseChatroom(const rapidjson::Value& element) {
  if (!element.IsObject()) return nullptr;
  // A text under kKeyId wins even when it is empty; kKeyGroupId is read only when there is none.
  // An element with an empty kKeyId is therefore skipped.
  const std::string id = hasText(element, kKeyId) ? text(element, kKeyId) : text(element, kKeyGroupId);
  if (id.empty()) return nullptr;
  auto chatroom = chatroomWithId(id);
  auto& record = chatroom->getPrivate();
  // The object may be one already in use, so a field that is missing from the element keeps its
  // present value.
  if (hasText(element, kKeyName))
    record.setSubject(text(element, kKeyName));
  else if (hasText(element, kKeyGroupName))
    record.setSubject(text(element, kKeyGroupName));
  // The owner is stored as a user name, the form ownerMayNotLeave compares with the current user.
  if (hasText(element, kKeyOwner))
    record.setOwner(userNameFromJid(text(element, kKeyOwner), configManager_->appKey()));
  return chatroom;
}

// Appends the listed chatrooms to the list and returns the cursor for the next page. On a refusal
// or a failed request the list stays as it was and the cursor is "".
std::string QXChatroomManager::fetchList(const std::string& query, ChatroomList& list,
                                         QXError& error) {
  std::string cursor;
  if (refuse(error, !loggedIn(), QXError::USER_NOT_LOGIN)) return cursor;
  if (refuse(error, !networkAvailable(), QXError::SERVER_NOT_REACHABLE)) return cursor;
  const QXRestAnswer answer = authorizedRestGet(
      *configManager_, configManager_->restBaseUrl(true, false) + "/chatrooms" + query,
      "fetchChatrooms");
  if (answer.status >= 200 && answer.status <= 299) {
    rapidjson::Document doc;
    const bool ok = QXJsonReader::parse(doc, answer.body) && doc.IsObject() && doc.HasMember(kKeyData) &&
                    doc[kKeyData].IsArray();
    // A success status is not enough: a body that is no JSON object with a data array counts as a
    // server error.
    if (!ok) {
      error.setErrorCode(QXError::SERVER_UNKNOWN_ERROR);
    } else {
      error.setErrorCode(QXError::QX_NO_ERROR);
      // Elements without a usable id are left out, so the list can be shorter than the page the
      // server sent.
      for (const auto& element : doc[kKeyData].GetArray())
        if (auto chatroom = parseChatroom(element)) list.push_back(chatroom);
      cursor = text(doc, kKeyCursor);
    }
  } else if (answer.status == 401) {
    error.setErrorCode(QXError::USER_AUTHENTICATION_FAILED);
  } else {
    error.setErrorCode(QXError::SERVER_UNKNOWN_ERROR, answer.errorDescription);
  }
  // Runs after failed requests too. The chatrooms just listed are kept, as the list holds them.
  clearReleasedChatrooms();
  return cursor;
}

QXChatroomManager::ChatroomList QXChatroomManager::fetchAllChatroomsFromServer(QXError& error) {
  ChatroomList list;
  fetchList(std::string(), list, error);
  return list;
}

std::shared_ptr<QXCursorResult> QXChatroomManager::fetchChatroomsWithCursor(
    int32_t pageSize, const std::string& cursor, QXError& error) {
  std::string query;
  // A page size of 20 with the cursor "abc" gives "?limit=20&cursor=abc". With a size of 0 or less
  // neither part is sent, so the given cursor has no effect.
  if (pageSize > 0)
    query = "?limit=" + std::to_string(pageSize) + "&cursor=" + urlEncode(cursor);
  ChatroomList list;
  std::string next = fetchList(query, list, error);
  std::vector<std::shared_ptr<QXBaseObject>> objects(list.begin(), list.end());
  return std::make_shared<QXCursorResult>(std::move(objects), std::move(next));
}

// ---- operations ----

template <class Op>
int32_t QXChatroomManager::operate(const std::shared_ptr<QXChatroom>& chatroom, Op op) {
  // Records the chatroom as operating until the function returns, which is how onDisconnect finds
  // the operations it has to cancel.
  QXOperatingRecords<QXChatroom>::Scope operating(operatingChatrooms_, chatroom->chatroomId(),
                                                 chatroom);
  return op(chatroom->getPrivate());
}

std::shared_ptr<QXChatroom> QXChatroomManager::fetchChatroomSpecification(
    const std::string& chatroomId, QXError& error) {
  if (refuse(error, !loggedIn(), QXError::USER_NOT_LOGIN)) return nullptr;
  if (refuse(error, !networkAvailable(), QXError::SERVER_NOT_REACHABLE)) return nullptr;
  if (refuse(error, chatroomId.empty(), QXError::CHATROOM_INVALID_ID)) return nullptr;
  auto chatroom = chatroomWithId(chatroomId);
  // The chatroom is returned whatever the code is, so the caller must look at the error to know
  // whether the details were fetched.
  error.setErrorCode(operate(chatroom, [&](QXChatroomPrivate& r) {
    return r.fetchSpecification(*configManager_, false);
  }));
  return chatroom;
}

// Gives the record its way to the protocol client and names this manager as the receiver of its
// events. It has to run before join or leave; resetMuc takes the connection away again.
void QXChatroomManager::setChatroomMuc(const std::shared_ptr<QXChatroom>& chatroom) {
  chatroom->getPrivate().setMuc(
      &sessionManager_->chatClient(), currentUserName(), chatDomain_,
      protocol::JID(chatroom->chatroomId(), configManager_->appKey(), conferenceDomain_, ""),
      this);
}

std::shared_ptr<QXChatroom> QXChatroomManager::joinChatroom(const std::string& chatroomId,
                                                            QXError& error) {
  if (refuse(error, !loggedIn(), QXError::USER_NOT_LOGIN)) return nullptr;
  if (auto joined = joinedChatroomById(chatroomId)) {
    // Joining again withdraws a leave that was still waiting; otherwise leavePendingChatrooms
    // would later take the user out. This works without a connection, as it is tested further
    // down.
    pendingLeaveChatrooms_.erase(chatroomId);
    error.setErrorCode(QXError::CHATROOM_ALREADY_JOINED);
    return joined;
  }
  if (refuse(error, !connected(), QXError::SERVER_NOT_REACHABLE)) return nullptr;
  if (refuse(error, chatroomId.empty(), QXError::CHATROOM_INVALID_ID)) return nullptr;
  auto chatroom = chatroomWithId(chatroomId);
  setChatroomMuc(chatroom);
  // Added before the join is sent, so that events arriving meanwhile find the chatroom in the
  // joined set. A join that fails is undone below.
  addJoinedChatroom(chatroom);
  const int32_t code = operate(chatroom, [](QXChatroomPrivate& r) { return r.join(); });
  error.setErrorCode(code);
  // A refused or cancelled join (logout, no channel) leaves nothing joined.
  if (code != QXError::QX_NO_ERROR) {
    // The false keeps the conversation with its messages, even if the configs delete them on
    // leaving.
    removeJoinedChatroom(chatroomId, false);
    return nullptr;
  }
  // The result is dropped: the join stands even when the details cannot be fetched.
  chatroom->getPrivate().fetchSpecification(*configManager_, false);
  return chatroom;
}

std::shared_ptr<QXChatroom> QXChatroomManager::leaveChatroom(const std::string& chatroomId,
                                                             QXError& error) {
  if (refuse(error, !loggedIn(), QXError::USER_NOT_LOGIN)) return nullptr;
  if (refuse(error, chatroomId.empty(), QXError::CHATROOM_INVALID_ID)) return nullptr;
  auto chatroom = joinedChatroomById(chatroomId);
  if (refuse(error, !chatroom, QXError::CHATROOM_NOT_JOINED)) return nullptr;
  if (ownerMayNotLeave(*chatroom)) {
    // An owner who may not leave gets success and the chatroom, which stays joined; nothing is
    // sent.
    error.setErrorCode(QXError::QX_NO_ERROR);
    return chatroom;
  }
  // Noted before the connection is tested, so that a leave asked for while offline is made up by
  // leavePendingChatrooms.
  pendingLeaveChatrooms_.set(chatroomId, chatroom);
  if (!connected()) {
    error.setErrorCode(QXError::SERVER_NOT_REACHABLE);
    return chatroom;
  }
  setChatroomMuc(chatroom);
  const int32_t code = operate(chatroom, [](QXChatroomPrivate& r) { return r.leave(); });
  error.setErrorCode(code);
  // A chatroom that no longer exists counts as left. With another code it stays both joined and
  // pending, so the leave can be tried again.
  if (code == QXError::QX_NO_ERROR || code == QXError::CHATROOM_NOT_EXIST) {
    removeJoinedChatroom(chatroomId, deleteMessagesOnLeave());
    pendingLeaveChatrooms_.erase(chatroomId);
  }
  return chatroom;
}

// ---- the joined set ----

void QXChatroomManager::addJoinedChatroom(const std::shared_ptr<QXChatroom>& chatroom) {
  joinedChatrooms_.set(chatroom->chatroomId(), chatroom);
  database_->saveChatroom(chatroom);
  callbackMyChatroomListUpdate();
}

void QXChatroomManager::removeJoinedChatroom(const std::string& chatroomId,
                                             bool deleteConversation) {
  // Lets the cleanup run once per joined chatroom: when leaveChatroom has removed it, a leave
  // event that follows finds nothing and ends here without a second callback.
  if (joinedChatrooms_.erase(chatroomId) == 0) return;
  database_->removeChatroom(chatroomId);
  if (deleteConversation && chatManager_) chatManager_->removeConversation(chatroomId, true);
  callbackMyChatroomListUpdate();
}

void QXChatroomManager::callbackMyChatroomListUpdate() {
  ChatroomList list;
  {
    std::lock_guard<std::recursive_mutex> lk(joinedChatrooms_.mutex());
    for (const auto& [id, chatroom] : joinedChatrooms_.data()) list.push_back(chatroom);
  }
  JoinedChatroomsCallback callback;
  {
    std::lock_guard<std::mutex> lk(callbackMutex_);
    callback = joinedChatroomsCallback_;
  }
  // The list and the callback were copied under their locks and are used after both are released,
  // so the callback may itself set another callback without a deadlock.
  if (callback) callback(list);
}

// ---- login, logout and the connection ----

void QXChatroomManager::leaveAllJoinedChatrooms() {
  if (!loggedIn()) return;
  pendingLeaveChatrooms_.clear();
  chatroomRegistry_.clear();
  joinedChatrooms_.clear();
  const ChatroomList stored = database_->loadAllChatrooms(chatroomRegistry_);
  if (stored.empty()) return;
  if (connected()) {
    // Each leave waits for its answer, so the work goes to the task thread. The captured copy of
    // the list keeps the chatrooms alive, as the registry does not.
    taskThread_->addTask([this, stored] {
      ChatroomList stay;
      for (const auto& chatroom : stored) {
        // Tested anew for each chatroom, because the state can change while an earlier leave
        // waits. A chatroom skipped here keeps its database record.
        if (!loggedIn() || !connected() || joinedChatroomById(chatroom->chatroomId())) continue;
        if (ownerMayNotLeave(*chatroom)) {
          stay.push_back(chatroom);
          continue;
        }
        setChatroomMuc(chatroom);
        operate(chatroom, [](QXChatroomPrivate& r) { return r.leave(); });
        database_->removeChatroom(chatroom->chatroomId());
        if (deleteMessagesOnLeave() && chatManager_)
          chatManager_->removeConversation(chatroom->chatroomId(), true);
      }
      {
        std::lock_guard<std::recursive_mutex> lk(joinedChatrooms_.mutex());
        joinedChatrooms_.data().clear();
        for (const auto& chatroom : stay) joinedChatrooms_.data()[chatroom->chatroomId()] = chatroom;
      }
      if (!stay.empty()) callbackMyChatroomListUpdate();
    });
    return;
  }
  {
    // Without a connection the stored chatrooms are taken as joined and as pending at once: the
    // app sees them until leavePendingChatrooms can leave them.
    std::lock_guard<std::recursive_mutex> joined(joinedChatrooms_.mutex());
    for (const auto& chatroom : stored) joinedChatrooms_.data()[chatroom->chatroomId()] = chatroom;
    std::lock_guard<std::recursive_mutex> pending(pendingLeaveChatrooms_.mutex());
    pendingLeaveChatrooms_.data() = joinedChatrooms_.data();
  }
  taskThread_->addTask([this] { callbackMyChatroomListUpdate(); });
}

void QXChatroomManager::leavePendingChatrooms() {
  std::map<std::string, std::shared_ptr<QXChatroom>> pending;
  {
    std::lock_guard<std::recursive_mutex> lk(pendingLeaveChatrooms_.mutex());
    // Empties the set in one step. leaveChatroom enters a chatroom again before it tries and
    // erases it on success, so a leave that fails on the way waits for the next call.
    pending.swap(pendingLeaveChatrooms_.data());
  }
  if (pending.empty()) return;
  taskThread_->addTask([this, pending] {
    for (const auto& [id, chatroom] : pending) {
      if (ownerMayNotLeave(*chatroom)) continue;
      QXError error;
      leaveChatroom(id, error);
    }
  });
}

void QXChatroomManager::onDestroy() {
  std::map<std::string, std::weak_ptr<QXChatroom>> registry;
  {
    std::lock_guard<std::recursive_mutex> lk(chatroomRegistry_.mutex());
    // Swapped out under the lock, so that the records are reset below without holding it. The
    // database is left alone, and leaveAllJoinedChatrooms can load the chatrooms from it at the
    // next login.
    registry.swap(chatroomRegistry_.data());
  }
  pendingLeaveChatrooms_.clear();
  joinedChatrooms_.clear();
  for (const auto& [id, weak] : registry)
    if (auto chatroom = weak.lock()) chatroom->getPrivate().resetMuc();
}

void QXChatroomManager::onDisconnect(std::shared_ptr<QXError> error) {
  // A disconnect without an error object ends the operations with SERVER_NOT_REACHABLE.
  const int32_t code = error ? error->code : QXError::SERVER_NOT_REACHABLE;
  for (const auto& chatroom : operatingChatrooms_.snapshot())
    chatroom->getPrivate().cancelAllOperations(code);
}

// ---- events ----

template <class Call>
void QXChatroomManager::notifyListeners(Call call) {
  // The task runs after the caller has returned, so it takes a copy of the call together with the
  // chatroom pointer and names captured in it.
  callbackThread_->addTask([this, call] {
    std::lock_guard<std::recursive_mutex> lk(listeners_.mutex());
    for (auto* listener : listeners_.data()) call(*listener);
  });
}

void QXChatroomManager::callbackLeaveChatroom(const std::shared_ptr<QXChatroom>& chatroom,
                                              int32_t reason) {
  // Removed before the listeners are told, so the chatroom is already out of the joined set when
  // onLeaveChatroom reaches them.
  removeJoinedChatroom(chatroom->chatroomId(), deleteMessagesOnLeave());
  const auto why = static_cast<QXChatroom::QXChatroomLeaveReason>(reason);
  notifyListeners([chatroom, why](QXChatroomManagerListener& l) { l.onLeaveChatroom(chatroom, why); });
}

void QXChatroomManager::callbackMemberJoin(const std::shared_ptr<QXChatroom>& chatroom,
                                           const std::string& member) {
  notifyListeners(
      [chatroom, member](QXChatroomManagerListener& l) { l.onMemberJoinedChatroom(chatroom, member); });
}

void QXChatroomManager::callbackMemberLeave(const std::shared_ptr<QXChatroom>& chatroom,
                                            const std::string& member) {
  notifyListeners(
      [chatroom, member](QXChatroomManagerListener& l) { l.onMemberLeftChatroom(chatroom, member); });
}

// Finds the chatroom by the address of its record, as the events bring only the record. Null when
// it is not joined, and the event is then dropped.
std::shared_ptr<QXChatroom> QXChatroomManager::joinedByRecord(const QXGroupPrivate& record) const {
  std::lock_guard<std::recursive_mutex> lk(joinedChatrooms_.mutex());
  for (const auto& [id, chatroom] : joinedChatrooms_.data())
    if (&chatroom->getPrivate() == &record) return chatroom;
  return nullptr;
}

void QXChatroomManager::onLeave(QXGroupPrivate& record, int32_t reason) {
  // A reason of 0 is reported as BE_KICKED, any other as DESTROYED.
  if (auto chatroom = joinedByRecord(record))
    callbackLeaveChatroom(chatroom, reason != 0 ? QXChatroom::DESTROYED : QXChatroom::BE_KICKED);
}

void QXChatroomManager::onMemberJoined(QXGroupPrivate& record, const std::string& member) {
  if (auto chatroom = joinedByRecord(record)) callbackMemberJoin(chatroom, member);
}

void QXChatroomManager::onMemberLeft(QXGroupPrivate& record, const std::string& member) {
  if (auto chatroom = joinedByRecord(record)) callbackMemberLeave(chatroom, member);
}

void QXChatroomManager::handleMucEvent(const protocol::MUCBody& body) {
  if (!body.isChatroom()) return;
  const std::string sender = body.from().name();
  const std::string id = body.mucId().name();
  const int operation = body.operation();
  // Events sent by the current user only move the joined set. Listeners are not called for them,
  // and operations other than joining and leaving are ignored.
  if (sender == currentUserName()) {
    if (operation == protocol::MUCBody::kJoin || operation == protocol::MUCBody::kDirectJoined) {
      // joinChatroom has entered the chatroom before sending its join, so the event for that join
      // ends here.
      if (joinedChatroomById(id)) return;
      auto chatroom = chatroomWithId(id);
      setChatroomMuc(chatroom);
      // The user is already in, so the chatroom is entered without sending a join.
      addJoinedChatroom(chatroom);
    } else if (operation == protocol::MUCBody::kLeave) {
      removeJoinedChatroom(id, deleteMessagesOnLeave());
    }
    return;
  }
  auto chatroom = joinedChatroomById(id);
  // Events of a chatroom that is not joined are of no interest to the listeners.
  if (!chatroom) return;
  switch (operation) {
    case protocol::MUCBody::kDestroy:
      callbackLeaveChatroom(chatroom, QXChatroom::DESTROYED);
      break;
    case protocol::MUCBody::kKick:
      callbackLeaveChatroom(chatroom, QXChatroom::BE_KICKED);
      break;
    case protocol::MUCBody::kPresence:
      callbackMemberJoin(chatroom, sender);
      break;
    case protocol::MUCBody::kAbsence:
      callbackMemberLeave(chatroom, sender);
      break;
    default:
      break;
  }
}

}  // namespace quillon
