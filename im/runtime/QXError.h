#pragma once
// Outcome of a core operation: a numeric code and an English description.

#include <cstdint>
#include <string>

namespace quillon {

class QXError {
 public:
  enum QXErrorCode : int32_t {
    QX_NO_ERROR = 0,
    GENERAL_ERROR = 1,
    NETWORK_NOT_AVAILABLE = 2,

    INVALID_APP_KEY = 100,
    INVALID_USER_NAME = 101,
    INVALID_PASSWORD = 102,
    INVALID_URL = 103,

    USER_ALREADY_LOGIN = 200,
    USER_NOT_LOGIN = 201,
    USER_AUTHENTICATION_FAILED = 202,
    USER_ALREADY_EXIST = 203,
    USER_NOT_FOUND = 204,
    USER_ILLEGAL_ARGUMENT = 205,
    USER_LOGIN_ANOTHER_DEVICE = 206,
    USER_REMOVED = 207,
    USER_REG_FAILED = 208,
    PUSH_UPDATECONFIGS_FAILED = 209,
    USER_PERMISSION_DENIED = 210,

    SERVER_NOT_REACHABLE = 300,
    SERVER_TIMEOUT = 301,
    SERVER_BUSY = 302,
    SERVER_UNKNOWN_ERROR = 303,

    FILE_NOT_FOUND = 400,
    FILE_INVALID = 401,
    FILE_UPLOAD_FAILED = 402,
    FILE_DOWNLOAD_FAILED = 403,

    MESSAGE_INVALID = 500,
    MESSAGE_INCLUDE_ILLEGAL_CONTENT = 501,

    GROUP_INVALID_ID = 600,
    GROUP_ALREADY_JOINED = 601,
    GROUP_NOT_JOINED = 602,
    GROUP_PERMISSION_DENIED = 603,
    GROUP_MEMBERS_FULL = 604,
    GROUP_NOT_EXIST = 605,

    CHATROOM_INVALID_ID = 700,
    CHATROOM_ALREADY_JOINED = 701,
    CHATROOM_NOT_JOINED = 702,
    CHATROOM_PERMISSION_DENIED = 703,
    CHATROOM_MEMBERS_FULL = 704,
    CHATROOM_NOT_EXIST = 705,

    CALL_INVALID_ID = 800,
    CALL_IN_PROGRESS = 801,
    CALL_REMOTE_OFFLINE = 802,
    CALL_CONNECTION_ERROR = 803,
  };

  explicit QXError(int32_t code = QX_NO_ERROR, const std::string& description = std::string());
  virtual ~QXError();

  // A negative code leaves the error unchanged; otherwise code and
  // description are replaced as by the constructor.
  void setErrorCode(int32_t code, const std::string& description = std::string());

  // The fixed text of a code, or empty when the code is not in the table.
  static const std::string& defaultDescription(int32_t code);

  int32_t code;
  std::string description;
};

}  // namespace quillon
