#pragma once
// The contact manager's operations offered to the client interface, and its
// listener, told on the session's callback thread.

#include <string>

namespace quillon {

class QXContactListener {
 public:
  virtual ~QXContactListener() = default;
  virtual void onContactAdded(const std::string& /*userName*/) {}
  virtual void onContactDeleted(const std::string& /*userName*/) {}
  virtual void onContactInvited(const std::string& /*userName*/, const std::string& /*reason*/) {}
  virtual void onContactAgreed(const std::string& /*userName*/) {}
  virtual void onContactRefused(const std::string& /*userName*/) {}
};

class QXContactManagerInterface {
 public:
  virtual ~QXContactManagerInterface() = default;
  // Listeners are borrowed, kept in registration order, each once.
  virtual void addContactListener(QXContactListener* listener) = 0;
  virtual void removeContactListener(QXContactListener* listener) = 0;
};

}  // namespace quillon
