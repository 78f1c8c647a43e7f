#pragma once
// The contact manager's operations offered to the client interface, and its
// listener, told on the session's callback thread.

#include <string>
#include <vector>

namespace quillon {

class QXError;

class QXContactListener {
 public:
  virtual ~QXContactListener() = default;
  virtual void onContactAdded(const std::string& /*userName*/) {}
  virtual void onContactDeleted(const std::string& /*userName*/) {}
  virtual void onContactInvited(const std::string& /*userName*/, const std::string& /*reason*/) {}
  virtual void onContactAgreed(const std::string& /*userName*/) {}
  virtual void onContactRefused(const std::string& /*userName*/) {}
};

// Every operation runs on the caller's thread; the roster operations block
// until the server has carried them out or 40 s pass (301).
class QXContactManagerInterface {
 public:
  using NameList = std::vector<std::string>;

  virtual ~QXContactManagerInterface() = default;
  // Listeners are borrowed, kept in registration order, each once.
  virtual void addContactListener(QXContactListener* listener) = 0;
  virtual void removeContactListener(QXContactListener* listener) = 0;

  virtual NameList allContacts(QXError& error) = 0;
  virtual NameList getContactsFromServer(QXError& error) = 0;
  virtual NameList getContactsFromDB(QXError& error) = 0;
  virtual void inviteContact(const std::string& userName, const std::string& reason,
                             QXError& error) = 0;
  virtual void deleteContact(const std::string& userName, QXError& error) = 0;
  virtual void acceptInvitation(const std::string& userName, QXError& error) = 0;
  virtual void declineInvitation(const std::string& userName, QXError& error) = 0;

  virtual NameList blacklist(QXError& error) = 0;
  virtual NameList getBlackListFromServer(QXError& error) = 0;
  virtual NameList getBlackListFromDB(QXError& error) = 0;
  virtual void saveBlackList(const NameList& userNames, QXError& error) = 0;
  virtual void addToBlackList(const std::string& userName, bool both, QXError& error) = 0;
  virtual void removeFromBlackList(const std::string& userName, QXError& error) = 0;
};

}  // namespace quillon
