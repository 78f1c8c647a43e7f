#pragma once
// The WeChat open library, as a scriptable stand-in: app registration, the
// installed and open-API support answers, sending a payment request (kept
// for tests; nothing leaves the process) and the open URL by which WeChat
// returns to the app.
//
// Return URLs have the form "<app id>://pay/?ret=<error code>&errStr=<text>"
// (payResponseURL builds one). handleOpenURL accepts a URL only when its
// scheme is the registered app id; host "pay" gives the delegate a PayResp
// (a missing or unreadable "ret" counts as the general error -1, never as
// success), any other host a plain response. The delegate is called before
// handleOpenURL returns.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/CallLog.h"

namespace svc {

// Error codes of responses.
inline constexpr int kWXSuccess = 0;
inline constexpr int kWXErrCodeCommon = -1;
inline constexpr int kWXErrCodeUserCancel = -2;

struct PayReq {
  std::string partnerId;
  std::string prepayId;
  std::string nonceStr;
  uint32_t timeStamp = 0;
  std::string package;
  std::string sign;
  std::string openID;  // the app id; empty means the registered one

  bool operator==(const PayReq&) const = default;
};

struct BaseResp {
  virtual ~BaseResp() = default;
  int errCode = kWXSuccess;
  std::optional<std::string> errStr;
  int type = 0;
};

struct PayResp : BaseResp {
  std::string returnKey;
};

class WeChatApiDelegate {
 public:
  virtual ~WeChatApiDelegate() = default;
  virtual void onResp(const BaseResp& /*resp*/) {}
};

class WeChatApi {
 public:
  static WeChatApi& shared();
  WeChatApi(const WeChatApi&) = delete;
  WeChatApi& operator=(const WeChatApi&) = delete;

  // --- what the app calls ---
  bool registerApp(const std::string& appId, const std::string& description);
  bool isAppInstalled();
  bool isApiSupported();
  // Keeps the request as given; answers as scripted (default true).
  bool sendReq(const PayReq& req);
  bool handleOpenURL(const std::string& url, WeChatApiDelegate* delegate);

  // A return URL as WeChat would open it after a payment.
  static std::string payResponseURL(const std::string& appId,
                                    int errCode,
                                    const std::optional<std::string>& errStr = std::nullopt);

  // --- state ---
  std::optional<std::string> registeredAppId() const;
  std::string appDescription() const;
  std::vector<PayReq> sentRequests() const;

  // --- scripting (defaults: installed, supported, send succeeds) ---
  void setAppInstalled(bool installed);
  void setApiSupported(bool supported);
  void setSendReqAnswer(bool answer);

  const CallLog& log() const { return log_; }
  void reset();

 private:
  WeChatApi() = default;

  mutable std::mutex mu_;
  std::optional<std::string> appId_;
  std::string description_;
  std::vector<PayReq> sent_;
  bool installed_ = true;
  bool supported_ = true;
  bool sendAnswer_ = true;
  CallLog log_{"wechat"};
};

}  // namespace svc
