#pragma once
// The signed-in parent as the app sees it: the user info of the sign-in and
// user-info replies, the saved session cookies, and what derives from them.
// Everything lives in user defaults, so the session survives relaunches; the
// object itself holds no session state.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/HTTPCookie.h"
#include "platform/foundation/Value.h"

// User defaults keys.
inline constexpr const char* kUserInfoKey = "USER_INFO";
// Archive key of the user info inside its keyed archive.
inline constexpr const char* kUserInfoArchiveKey = "SomeKeyValue";
// The current child (written by the child selection, removed by logout).
inline constexpr const char* kSelectedChildKey = "kSelectedChild";

class TUserModel {
 public:
  static std::shared_ptr<TUserModel> sharedUser();

  // Stores a copy of the dictionary (nil: an empty one). A value that cannot
  // be archived leaves the stored info as it was.
  void setUserInfo(const ns::Value& info);
  // A fresh copy of the stored dictionary; nil when none (or none readable).
  ns::Value userInfo() const;
  // The stored info with every entry of `info` put over it.
  void addUserOtherInfo(const ns::Value& info);
  // "session_key" of the user info; "" when missing or null.
  std::string getSessionKey() const;
  // The text of "user_id"; nullopt when there is no user info or it holds no
  // usable id (missing, null, "", "(null)", "<null>").
  std::optional<std::string> userId() const;
  // A user id and saved cookies (an empty saved list counts).
  bool isLogin() const;

  // Saves every cookie of the shared store under "sessionCookies".
  void saveHttpCookies();
  // The saved cookies; nullopt when none (or none readable) are saved.
  std::optional<std::vector<ns::HTTPCookie>> httpCookies() const;
  // Puts the saved cookies back into the shared store.
  void setHttpCookies();

  // Ends the session: deletes the saved cookies and every cookie of the
  // platform's hosts from the shared store, removes the saved cookies and the
  // user info, clears the push alias and forgets the current child.
  void logout();
  // Sign-outs so far in this process (every logout counts): a reply can
  // tell whether the session it was sent under has ended since.
  static uint64_t signOutCount();

  // Declared for screens; nothing in the frame reads them.
  int64_t msgCount = 0;
  ns::Value selectClassArr = ns::Value::array();
  int32_t workway = 0;
};
