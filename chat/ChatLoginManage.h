#pragma once
// The parent's sign-in to the instant-messaging service, apart from the app's
// own sign-in. A run asks the app API for the parent's IM user name and
// enciphered password, deciphers the password (DES3Util), logs the IM client
// in off the main queue, sets the account's push display options after a
// fresh login and tells its delegate on the main queue. It also ends the IM
// login on every sign-out of the app (endChatLogin).
//
// The IM account steps (login, push options, logout) run one at a time on
// one serial queue, in the order they were started, so a login started
// right after a sign-out runs only once that sign-out's logout has.
// The deciphered password goes only into the login call.
//
// A run still under way when the parent signs out is dropped: its account
// reply, its login step and its outcome are ignored once endChatLogin has
// been called, so a sign-out is never followed by a login it did not see.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/Queue.h"

struct QXError;

class ChatLoginManageDelegate {
 public:
  virtual ~ChatLoginManageDelegate() = default;
  virtual void loginQuillonSuccess() = 0;
  virtual void loginQuillonFailed() = 0;
};

class ChatLoginManage : public std::enable_shared_from_this<ChatLoginManage> {
 public:
  // Runs on the main queue when a run ends, whichever way it ends.
  using Completion = std::function<void()>;

  static constexpr const char* kAccountPath = "user/qsv/user_quillon.vpage";
  static constexpr const char* kUserIdKey = "quil_lon_user_id";
  static constexpr const char* kUserPasswordKey = "quil_lon_user_pwd";
  // Another IM user is logged in on this client.
  static constexpr const char* kSignOutFirstText = "请退出登录后重试";

  // Made once, never destroyed.
  static std::shared_ptr<ChatLoginManage> shareInstance();

  std::shared_ptr<ChatLoginManageDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<ChatLoginManageDelegate>& delegate) { delegate_ = delegate; }

  // Starts one run and returns at once. Main queue.
  void startChatLoginManage(Completion completion = nullptr);
  // The account request; on success the login follows.
  void getQuillonUsernameAndPwd(Completion completion = nullptr);
  // The login with the user name and the enciphered password; ends silently
  // when neither is a legal text.
  void loginQuillon(const std::string& username,
                    const std::string& pwd,
                    Completion completion = nullptr);
  // The push display options of a fresh login: quiet all day (0 to 24),
  // display style 1, the parent's "real_name" as nickname.
  void setAPNSConfig();

  // The IM logout of a sign-out: logout with unbinding, again without when
  // the unbinding fails; nothing when no IM user is logged in. Returns at
  // once; main queue.
  void endChatLogin();
  // Waits until the IM account steps started so far have run (tests).
  void waitForAccountSteps();
  // Runs started and not yet over, the account request still on its way
  // among them (tests wait for none before the next case).
  int runsUnderWay() const { return runs_.load(); }

  ChatLoginManage();

 private:
  void requestAccount(uint64_t signOuts, Completion completion);
  void login(const std::string& username, const std::string& pwd, uint64_t signOuts,
             Completion completion);
  void loginResult(const std::optional<QXError>& error, uint64_t signOuts, Completion completion);
  bool signedOutSince(uint64_t signOuts) const { return signOuts_.load() != signOuts; }
  // Counts the run as under way while any copy of the returned completion
  // lives (it has not run yet, or a dropped step still holds it).
  Completion tracked(Completion completion);

  std::weak_ptr<ChatLoginManageDelegate> delegate_;
  // Sign-outs so far; a run remembers the count it started under.
  std::atomic<uint64_t> signOuts_{0};
  std::atomic<int> runs_{0};
  std::shared_ptr<dispatch::Queue> accountQueue_;
};
