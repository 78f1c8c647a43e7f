#pragma once
// The client through which every screen calls the app API. Each call adds the
// common parameters and the request signature to the caller's parameters,
// sends a form POST or a GET, reads the reply envelope and hands the reply
// dictionary (success) or a message text (failure) to the caller's blocks,
// always on the main queue and exactly one of them per call.
//
// Parameters are values: the caller's dictionary is never changed, so
// sending the same parameters twice signs them afresh each time.
//
// Reply envelope: a JSON object with "result" ("success" or empty: success;
// anything else: failure; "900": the session ended) and "message" (the text
// to show). Result "900" also ends the session: after the error block runs,
// AppHooks::showLogController() takes the user to the login screen, or, with
// no hook installed, TUserModel::logout() runs directly.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace dispatch {
class Queue;
}
namespace ns {
class HttpSession;
struct HttpResponse;
}  // namespace ns

class TNetWorkManager {
 public:
  using Success = std::function<void(const ns::Value& reply)>;
  using Failure = std::function<void(const std::string& message)>;

  static constexpr const char* kAppKey = "OrvantaParent";
  static constexpr const char* kRequestFailedText = "请求失败请稍后重试.";
  static constexpr const char* kCompletionQueueLabel = "shareClient";
  // Seconds the synchronous call waits.
  static constexpr double kSynchronousTimeout = 10;
  // User defaults key of the audit info (JSON text written at start-up).
  static constexpr const char* kAuditInfoKey = "RapidAuditInfo";

  static std::shared_ptr<TNetWorkManager> sharedClient();
  ~TNetWorkManager();

  // The caller's parameters (nil: none) with the common parameters added for
  // a request to `url`: "app_key", "session_key" (signed in, URL not exempt),
  // "sig" over those, then unsigned "sys", "channel", "uuid", "ver".
  ns::Value setRequestParmasDic(ns::Value params, const std::string& url);

  void httpPostRequset(const std::string& url, ns::Value params, Success sucess, Failure error);
  void httpGetRequset(const std::string& url, ns::Value params, Success sucess, Failure error);
  // Sends a signed request with a percent-encoded form and blocks up to 10 s.
  // Answers the parsed JSON reply without reading the envelope; nil on a
  // transport failure or a body that is no JSON, with `error` set.
  ns::Value httpRequset(const std::string& url,
                        const std::string& method,
                        ns::Value params,
                        ns::Error* error = nullptr);

  // Appends " OrvantaParent/<version>" to the User-Agent once per process.
  void setUserAgent();
  std::string userAgent() const;

  // The log server's channels (the batch upload and crash records use them).
  static std::string crashChannelURL();
  static std::string normalChannelURL();
  // URLs that never carry the session key; compared as whole texts.
  static std::vector<std::string> sessionKeyExemptURLs();
  static bool isSessionKeyExempt(const std::string& url);
  // Whether the stored audit info names this app version, this URL and the
  // signed-in parent. Informational only: requests go out the same either way.
  static bool auditInfoMatches(const std::string& url);

  // The session and the serial completion queue, for the other operations of
  // this client (audio downloads, log upload).
  ns::HttpSession& session() { return *session_; }
  dispatch::Queue& completionQueue() { return *completionQueue_; }

 private:
  TNetWorkManager();
  void send(const std::string& method,
            const std::string& url,
            ns::Value params,
            Success sucess,
            Failure error);
  // `signOuts` is TUserModel::signOutCount() when the request was sent.
  static void handleReply(const std::string& url,
                          const ns::HttpResponse& response,
                          uint64_t signOuts,
                          const Success& sucess,
                          const Failure& error);

  // The queue outlives the session, which completes unfinished tasks on it
  // as it goes away.
  std::shared_ptr<dispatch::Queue> completionQueue_;
  std::unique_ptr<ns::HttpSession> session_;
  mutable std::mutex uaMu_;
  std::string userAgent_;
};
