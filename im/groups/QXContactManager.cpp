/*
 * Keeps a user's contacts and blacklist in step between server, database and memory, and passes
 * roster events to listeners. A server read replaces both the stored and the in-memory copy, while
 * the plain getters answer from memory. A change is sent as a numbered operation and its caller
 * blocks on a tracker key made from that number. Invite and decline are released by the server's
 * answer; delete, accept, ban and allow are released by the matching event, after the lists have
 * changed. Those events run on the session's callback thread, so the blocking operations must not
 * be called from a listener.
 */
#include "im/groups/QXContactManager.h"

#include <rapidjson/document.h>

#include <utility>

#include "im/groups/QXRestGet.h"
#include "im/protocol/ChatClient.h"
#include "im/protocol/JID.h"
#include "im/protocol/Status.h"
#include "im/protocol/SyncDL.h"
#include "im/runtime/QXConstants.h"
#include "im/runtime/QXError.h"
#include "im/runtime/QXJsonReader.h"
#include "im/runtime/QXLog.h"
#include "im/runtime/QXSemaphoreTracker.h"
#include "im/runtime/QXTaskQueue.h"
#include "im/runtime/QXTimingCollector.h"
#include "im/runtime/QXUtils.h"
#include "im/session/QXChatConfigs.h"
#include "im/session/QXChatManager.h"
#include "im/session/QXConfigManager.h"
#include "im/session/QXSessionManager.h"
#include "im/storage/QXDatabase.h"

namespace quillon {

namespace {


// The result points into the document, so it must not outlive it. Null stands for both a missing
// key and a value that is no object, which lets callers chain lookups without checking types
// first.
const rapidjson::Value* member(const rapidjson::Value& object, const char* key) {
  if (!object.IsObject()) return nullptr;
  const auto it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// The non-empty strings of a JSON array, in order.
QXContactManagerInterface::NameList names(const rapidjson::Value& array) {
  // The caller must have checked IsArray(), because GetArray() requires it. Entries that are empty
  // or no string are dropped, so the result can be shorter than the array.
  QXContactManagerInterface::NameList out;
  for (const auto& v : array.GetArray())
    if (v.IsString() && v.GetStringLength() > 0) out.emplace_back(v.GetString(), v.GetStringLength());
  return out;
}

void replace(QXVector<std::string>& vector, const QXContactManagerInterface::NameList& list) {
  // Takes the vector's own lock, so a reader using the same lock gets either the old list or the
  // new one, not a mix.
  std::lock_guard<std::recursive_mutex> lk(vector.mutex());
  vector.data() = list;
}

}  // namespace

// ---- ContactListenerHandler ----

void ContactListenerHandler::registerContactListener(QXContactListener* listener) {
  if (!listener) return;
  std::lock_guard<std::recursive_mutex> lk(listeners_.mutex());
  for (auto* held : listeners_.data())
    if (held == listener) return;
  debugLog() << "registerContactListener";
  listeners_.data().push_back(listener);
}

void ContactListenerHandler::removeContactListener(QXContactListener* listener) {
  std::lock_guard<std::recursive_mutex> lk(listeners_.mutex());
  auto& list = listeners_.data();
  // Returning right after the erase matters because the iterator is invalid by then. One match is
  // enough, since registration refuses duplicates.
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == listener) {
      debugLog() << "removeContactListener";
      list.erase(it);
      return;
    }
  }
}

template <class Call>
void ContactListenerHandler::each(Call call) {
  // The lock is held for the whole pass, so a removal from another thread waits until the pass
  // ends. The size is read again at each step, so a listener added during a call is reached in the
  // same pass.
  std::lock_guard<std::recursive_mutex> lk(listeners_.mutex());
  // By index: a listener may add or remove listeners from inside its call.
  for (size_t i = 0; i < listeners_.data().size(); ++i) call(*listeners_.data()[i]);
}

void ContactListenerHandler::onContactAdded(const std::string& userName) {
  each([&](QXContactListener& l) { l.onContactAdded(userName); });
}
void ContactListenerHandler::onContactDeleted(const std::string& userName) {
  each([&](QXContactListener& l) { l.onContactDeleted(userName); });
}
void ContactListenerHandler::onContactInvited(const std::string& userName,
                                              const std::string& reason) {
  each([&](QXContactListener& l) { l.onContactInvited(userName, reason); });
}
void ContactListenerHandler::onContactAgreed(const std::string& userName) {
  each([&](QXContactListener& l) { l.onContactAgreed(userName); });
}
void ContactListenerHandler::onContactRefused(const std::string& userName) {
  each([&](QXContactListener& l) { l.onContactRefused(userName); });
}

// ---- QXContactManager ----

QXContactManager::QXContactManager(protocol::ChatClient& chatClient,
                                   std::shared_ptr<QXConfigManager> configManager,
                                   std::shared_ptr<QXDatabase> database,
                                   QXChatManager* chatManager, QXSessionManager* sessionManager)
    : chatClient_(chatClient),
      configManager_(std::move(configManager)),
      database_(std::move(database)),
      chatManager_(chatManager),
      sessionManager_(sessionManager),
      listeners_(std::make_unique<ContactListenerHandler>()),
      tracker_(std::make_unique<QXSemaphoreTracker>()) {
  // Events may arrive from here on, so this stays in the constructor body, where every member is
  // already built.
  chatClient_.registerRosterEventHandler(this);
}

QXContactManager::~QXContactManager() {
  // The client holds this object's pointer in two roles: as the event handler registered in the
  // constructor and as the answer handler that sendRoster passes along. Both calls are given that
  // pointer before the members go away.
  chatClient_.removeRosterEventHandler(this);
  chatClient_.removeMucOperations(this);
}

void QXContactManager::addContactListener(QXContactListener* listener) {
  listeners_->registerContactListener(listener);
}

void QXContactManager::removeContactListener(QXContactListener* listener) {
  listeners_->removeContactListener(listener);
}

bool QXContactManager::loggedIn() const { return sessionManager_->loginState() == QXSessionManager::LOGGED_IN; }

// Login is tested first, so a user who is neither logged in nor connected gets USER_NOT_LOGIN. On
// success the error is left as it came in, not reset.
bool QXContactManager::checkLoggedInAndConnected(QXError& error) const {
  if (!loggedIn()) {
    error.setErrorCode(QXError::USER_NOT_LOGIN);
    return false;
  }
  if (sessionManager_->connectState() != QXSessionManager::CONNECTED) {
    error.setErrorCode(QXError::SERVER_NOT_REACHABLE);
    return false;
  }
  return true;
}

// ---- local reads ----

QXContactManager::NameList QXContactManager::allContacts(QXError& error) {
  debugLog() << "allContacts()";
  if (!loggedIn()) {
    error.setErrorCode(QXError::USER_NOT_LOGIN);
    return {};
  }
  // Answers from memory without touching the database. The list is empty after a logout until a
  // load, a server fetch or an event fills it again.
  return contacts_.snapshot();
}

QXContactManager::NameList QXContactManager::blacklist(QXError& error) {
  debugLog() << "blacklist()";
  if (!loggedIn()) {
    error.setErrorCode(QXError::USER_NOT_LOGIN);
    return {};
  }
  return blacklist_.snapshot();
}

QXContactManager::NameList QXContactManager::getContactsFromDB(QXError& error) {
  debugLog() << "getContactsFromDB()";
  if (!loggedIn()) {
    error.setErrorCode(QXError::USER_NOT_LOGIN);
    return {};
  }
  // Needs a login but no connection. Besides answering the stored list, it overwrites the
  // in-memory one, which later allContacts() calls return.
  NameList list = database_->loadContacts();
  replace(contacts_, list);
  return list;
}

QXContactManager::NameList QXContactManager::getBlackListFromDB(QXError& error) {
  debugLog() << "getBlackListFromDB()";
  if (!loggedIn()) {
    error.setErrorCode(QXError::USER_NOT_LOGIN);
    return {};
  }
  NameList list = database_->loadBlackList();
  replace(blacklist_, list);
  return list;
}

// Empties the in-memory lists and leaves the database alone, so the stored lists can be loaded
// again at the next login.
void QXContactManager::clearContactCache() {
  contacts_.clear();
  blacklist_.clear();
}

// ---- server reads ----

std::string QXContactManager::userPath() const {
  return configManager_->restBaseUrl(true, false) + "/users/" +
         urlEncode(configManager_->loginInfo().userName());
}

// Takes the complete URL. Success leaves the error untouched, so callers reset it beforehand and
// test it afterwards. A 2xx answer whose body is no JSON, or which `parse` rejects, counts as
// SERVER_UNKNOWN_ERROR.
template <class Parse>
void QXContactManager::getList(const char* name, const std::string& url, QXError& error,
                               Parse parse) {
  const QXRestAnswer answer = authorizedRestGet(*configManager_, url, name);
  if (answer.status >= 200 && answer.status <= 299) {
    rapidjson::Document doc;
    if (!QXJsonReader::parse(doc, answer.body) || !parse(doc)) error.setErrorCode(QXError::SERVER_UNKNOWN_ERROR);
  } else if (answer.status == 401) {
    error.setErrorCode(QXError::USER_AUTHENTICATION_FAILED);
  } else if (answer.status == 404) {
    error.setErrorCode(QXError::USER_NOT_FOUND);
  } else {
    error.setErrorCode(QXError::SERVER_UNKNOWN_ERROR, answer.errorDescription);
  }
}

QXContactManager::NameList QXContactManager::getContactsFromServer(QXError& error) {
  debugLog() << "getContactsFromServer()";
  // The error code decides below whether the fetch worked, so a code left over from an earlier
  // call would make a good answer look like a failure.
  error.setErrorCode(QXError::QX_NO_ERROR);
  if (!checkLoggedInAndConnected(error)) return {};
  const int64_t start = currentTimeMillis();
  // Sent along with the request, so the server can answer with the same version when the roster
  // has not changed.
  const std::string stored = database_->loadRosterVersion();
  std::string version;
  NameList result;
  getList("getContactsFromServer", userPath() + "/rosters/?version=" + urlEncode(stored), error,
          [&](const rapidjson::Document& doc) {
            const rapidjson::Value* data = member(doc, kKeyData);
            if (data == nullptr || !data->IsObject()) return false;
            const rapidjson::Value* roster = member(*data, kKeyRoster);
            const rapidjson::Value* ver = member(*data, kKeyVersion);
            // The roster key must be present even in an unchanged answer, but its type is checked
            // only when the list is going to be read.
            if (roster == nullptr || ver == nullptr || !ver->IsString()) return false;
            version.assign(ver->GetString(), ver->GetStringLength());
            // The stored version answered back: nothing changed on the server.
            if (version == stored && !version.empty()) return true;
            // Reached for a new version and also for an empty one: with "" stored and "" answered,
            // the roster is still read, as there is no real version to compare.
            if (!roster->IsArray()) return false;
            result = names(*roster);
            return true;
          });
  logRetrieveContactsTime(start, currentTimeMillis(), static_cast<int32_t>(result.size()));
  // A failed fetch returns before anything is written, so database, version and memory stay as
  // they were.
  if (error.code != QXError::QX_NO_ERROR) return {};
  if (version != stored) database_->saveRosterVersion(version);
  // With "7" stored and "7" answered, the result is empty because nothing was read, so the local
  // list is the answer. With "8" answered and an empty roster the versions differ, and the code
  // goes on to clear the contacts.
  if (result.empty() && version == stored) return getContactsFromDB(error);
  // The answer is the full roster, so the old rows go first; otherwise contacts deleted on the
  // server would stay in the database.
  database_->clearContacts();
  if (!result.empty()) database_->saveContacts(result);
  replace(contacts_, result);
  return result;
}

QXContactManager::NameList QXContactManager::getBlackListFromServer(QXError& error) {
  debugLog() << "getBlackListFromServer()";
  error.setErrorCode(QXError::QX_NO_ERROR);
  if (!checkLoggedInAndConnected(error)) return {};
  NameList result;
  getList("getBlackListFromServer", userPath() + "/blocks/users", error,
          [&](const rapidjson::Document& doc) {
            const rapidjson::Value* data = member(doc, kKeyData);
            // Here the data value is itself the array, unlike the contacts answer, which wraps its
            // list in an object with a version. The blacklist has no version, so it is fetched
            // whole each time.
            if (data == nullptr || !data->IsArray()) return false;
            result = names(*data);
            return true;
          });
  if (error.code != QXError::QX_NO_ERROR) return {};
  database_->clearBlackList();
  if (!result.empty()) database_->saveBlackList(result);
  replace(blacklist_, result);
  return result;
}

// ---- roster operations ----

void QXContactManager::sendRoster(const NameList& userNames, int operation,
                                  const std::string& reason, bool both) {
  std::vector<protocol::JID> targets;
  targets.reserve(userNames.size());
  for (const auto& name : userNames)
    targets.emplace_back(name, configManager_->appKey(), std::string(), std::string());
  // The operation number is passed twice: as the operation to perform, and beside `this`, whose
  // onOperationAck() takes such a number to find the waiting key.
  chatClient_.sendRosterOperation(targets, operation, reason, this, operation, both, true);
}

// Blocks the calling thread for up to 40 s. The key is the operation number alone, without the
// user: an invitation waits on "2", a deletion on "3". On the callback thread the wait would hold
// up the very task that signals REMOVE, ACCEPT, BAN or ALLOW.
void QXContactManager::rosterOperation(const NameList& userNames, int operation,
                                       const std::string& reason, bool both, QXError& error) {
  // The key is registered before the frame goes out, so an answer or event
  // that arrives before the wait still ends it.
  const std::string key = std::to_string(operation);
  tracker_->prepare(key);
  sendRoster(userNames, operation, reason, both);
  // Any outcome other than a signal is reported as SERVER_TIMEOUT. The operation may still have
  // reached the server, and its event is then handled as usual.
  if (tracker_->wait(key, kWaitTimeoutMs) != QXSemaphoreTracker::QXSemaphore::NOTIFIED)
    error.setErrorCode(QXError::SERVER_TIMEOUT);
}

void QXContactManager::inviteContact(const std::string& userName, const std::string& reason,
                                     QXError& error) {
  debugLog() << "inviteContact(): " << userName;
  // An empty name sends nothing and leaves the error unchanged.
  if (userName.empty() || !checkLoggedInAndConnected(error)) return;
  if (userName == configManager_->loginInfo().userName()) {
    error.setErrorCode(QXError::INVALID_USER_NAME);
    return;
  }
  rosterOperation({userName}, ADD, reason, false, error);
}

void QXContactManager::deleteContact(const std::string& userName, QXError& error) {
  debugLog() << "deleteContact(): " << userName;
  if (userName.empty() || !checkLoggedInAndConnected(error)) return;
  // Nothing is changed locally here. The REMOVE event updates database and memory before it
  // signals, so both are up to date when the wait ends with that signal.
  rosterOperation({userName}, REMOVE, std::string(), false, error);
}

void QXContactManager::acceptInvitation(const std::string& userName, QXError& error) {
  debugLog() << "acceptInvitation(): " << userName;
  if (userName.empty() || !checkLoggedInAndConnected(error)) return;
  rosterOperation({userName}, ACCEPT, std::string(), false, error);
}

void QXContactManager::declineInvitation(const std::string& userName, QXError& error) {
  debugLog() << "declineInvitation(): " << userName;
  if (userName.empty() || !checkLoggedInAndConnected(error)) return;
  rosterOperation({userName}, DECLINE, std::string(), false, error);
}

void QXContactManager::saveBlackList(const NameList& userNames, QXError& error) {
  debugLog() << "saveBlackList()";
  if (!checkLoggedInAndConnected(error)) return;
  // All names travel in one BAN operation, and a single BAN signal ends the wait.
  rosterOperation(userNames, BAN, std::string(), false, error);
}

void QXContactManager::addToBlackList(const std::string& userName, bool both, QXError& error) {
  debugLog() << "addToBlackList(): " << userName;
  if (!checkLoggedInAndConnected(error)) return;
  rosterOperation({userName}, BAN, std::string(), both, error);
}

void QXContactManager::removeFromBlackList(const std::string& userName, QXError& error) {
  debugLog() << "removeFromBlackList(): " << userName;
  if (!checkLoggedInAndConnected(error)) return;
  rosterOperation({userName}, ALLOW, std::string(), false, error);
}

// Runs on the callback thread while an invitation event is handled, so it sends without waiting.
// Waiting would block the thread that has to process the ACCEPT event.
void QXContactManager::autoAcceptInvitation(const std::string& userName) {
  debugLog() << "autoAcceptInvitation(): " << userName;
  if (userName.empty()) return;
  sendRoster({userName}, ACCEPT, std::string(), false);
}

// ---- answers and events ----

void QXContactManager::onOperationAck(const protocol::SyncDL& syncDL, int operation) {
  // An answer without a status counts as success.
  const protocol::Status* status = syncDL.status();
  // A failing answer ends no wait: the caller times out.
  if (status != nullptr && status->errorCode() != protocol::Status::kOk) return;
  // ADD and DECLINE are signalled here because no event does it: an incoming ADD is someone else's
  // invitation. The other operations wait for their event, which comes with the list change.
  if (operation == ADD || operation == DECLINE) tracker_->notify(std::to_string(operation));
}

void QXContactManager::handleRosterEvent(int operation, const protocol::JID& from,
                                         const std::string& reason,
                                         const std::string& rosterVer) {
  // Without a callback thread the event is dropped. The task captures copies of the name and
  // strings, since the references may be gone by the time it runs.
  auto thread = sessionManager_->callbackThread();
  if (!thread) return;
  thread->addTask([this, operation, name = from.name(), reason, rosterVer] {
    doHandleRosterEvent(operation, name, reason, rosterVer);
  });
}

void QXContactManager::doHandleRosterEvent(int operation, const std::string& userName,
                                           const std::string& reason,
                                           const std::string& rosterVer) {
  debugLog() << "doHandleRosterEvent: " << operation << " from user: " << userName
             << " ver: " << rosterVer;
  switch (operation) {
    case ADD: {
      // Missing configs count as auto-accept being off. When it is on, listeners hear nothing of
      // the invitation itself; they get onContactAdded() once the ACCEPT event arrives.
      const auto chatConfigs = configManager_->getChatConfigs();
      if (chatConfigs && chatConfigs->isAutoAcceptFriendInvitation)
        autoAcceptInvitation(userName);
      else
        listeners_->onContactInvited(userName, reason);
      break;
    }
    case REMOVE:
      if (chatManager_) chatManager_->removeConversation(userName, true);
      database_->removeContact(userName);
      contacts_.erase(userName);
      // Signalled after the lists are updated, so the released caller sees the contact gone, and
      // before the listeners run, so a slow listener does not hold that caller up.
      tracker_->notify(std::to_string(REMOVE));
      listeners_->onContactDeleted(userName);
      break;
    case ACCEPT:
      database_->addContact(userName);
      contacts_.push_back(userName);
      // Keeps the stored version level with the contact just added, so the next server fetch asks
      // with it and can be answered as unchanged.
      database_->saveRosterVersion(rosterVer);
      tracker_->notify(std::to_string(ACCEPT));
      listeners_->onContactAdded(userName);
      break;
    // Blacklist changes reach the database, the memory and a waiting caller, but no listener is
    // called for them.
    case BAN:
      database_->addToBlackList(userName);
      blacklist_.push_back(userName);
      tracker_->notify(std::to_string(BAN));
      break;
    case ALLOW:
      database_->removeFromBlackList(userName);
      blacklist_.erase(userName);
      tracker_->notify(std::to_string(ALLOW));
      break;
    // The other side accepted. No method here waits on this number, so nothing is signalled;
    // listeners hear first of the agreement, then of the new contact.
    case REMOTE_ACCEPT:
      database_->addContact(userName);
      contacts_.push_back(userName);
      database_->saveRosterVersion(rosterVer);
      listeners_->onContactAgreed(userName);
      listeners_->onContactAdded(userName);
      break;
    case REMOTE_DECLINE:
      listeners_->onContactRefused(userName);
      break;
    // GET_ROSTER, GET_BLACKLIST and unknown numbers end here without effect.
    default:
      break;
  }
}

}  // namespace quillon
