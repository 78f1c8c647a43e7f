/*
 * Pairs an error code with a text, given by the caller or else looked up in a fixed table. The
 * constructor and setErrorCode() fill the text by the same rule, but setErrorCode() ignores
 * negative codes while the constructor stores them as given. The table and the empty text are
 * built at first use, which C++ does once even when threads race.
 */
#include "im/runtime/QXError.h"

#include <map>

namespace quillon {
namespace {

// Made once and never destroyed: the core's threads build errors until they
// are stopped, which may be while the process ends.
const std::map<int32_t, std::string>& table() {
  // The keys repeat the numbers of QXErrorCode by hand, so a new code needs an entry here too;
  // without one its default description is empty.
  static const auto* t = new std::map<int32_t, std::string>{
      {0, "No error."},
      {1, "General error."},
      {2, "Network isn't avaliable."},
      {100, "App key is invalid."},
      {101, "User name is illegal."},
      {102, "Password is illegal."},
      {103, "URL is invalid."},
      {200, "User has already login."},
      {201, "User has not login."},
      {202, "User name or password is wrong."},
      {203, "User has already exist."},
      {204, "User dosn't exist."},
      {205, "Illegal argument."},
      {206, "User login on another device."},
      {207, "User was removed from server."},
      {208, "Register was not success."},
      {209, "Update push configs failed."},
      {210, "User has no right for this operation."},
      {300, "Server is not reachable."},
      {301, "Wait server response timeout."},
      {302, "Server is busy."},
      {303, "Unknown server error."},
      {400, "File isn't exist."},
      {401, "File is invalid."},
      {402, "Failed uploading file to server."},
      {403, "Failed donwloading file from server."},
      {500, "Message is invalid."},
      {501, "Message include illegal content."},
      {600, "Group id is invalid."},
      {601, "User has already joined the group."},
      {602, "User has not joined the group."},
      {603, "User has no right for this operation."},
      {604, "Group members is full."},
      {605, "Object is not exist."},
      {700, "Chatroom id is invalid."},
      {701, "User has already joined the chatroom."},
      {702, "User has not joined the chatroom."},
      {703, "User has no right for this operation."},
      {704, "Chatroom members is full."},
      {705, "Chatroom is not exist"},
      {800, "Call id is invalid."},
      {801, "Call in progress."},
      {802, "Remote is offline."},
      {803, "Establish connection failed."},
  };
  return *t;
}

}  // namespace

const std::string& QXError::defaultDescription(int32_t code) {
  // The method returns a reference, so a code without an entry needs a string that stays alive.
  static const auto* empty = new std::string();
  const auto& t = table();
  auto it = t.find(code);
  return it == t.end() ? *empty : it->second;
}

QXError::QXError(int32_t c, const std::string& d)
    : code(c), description(d.empty() ? defaultDescription(c) : d) {}

QXError::~QXError() = default;

// Both fields change together, so no text of the earlier code is left over: after 301,
// setErrorCode(302) gives "Server is busy."
void QXError::setErrorCode(int32_t c, const std::string& d) {
  if (c < 0) return;
  code = c;
  description = d.empty() ? defaultDescription(c) : d;
}

}  // namespace quillon
