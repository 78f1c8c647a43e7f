/*
 * Sends requests with common parameters, a signature and the app's user agent, either
 * asynchronously or blocking the caller. Both ways prepare their parameters in
 * setRequestParmasDic. An asynchronous reply moves from the completion queue to the main queue,
 * where handleReply checks the transport, the status and then the result field, and may sign the
 * user out. The blocking way returns the parsed JSON and leaves its meaning to the caller. The
 * user agent is shared by all requests and guarded by a lock.
 */
#include "app/TNetWorkManager.h"

#include <cstdio>

#include "app/AppConfig.h"
#include "app/AppHooks.h"
#include "app/GlobalUtils.h"
#include "app/TUserModel.h"
#include "kit/Additions/DeviceAdditions.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/HttpSession.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Screen.h"

namespace {

constexpr const char* kUserAgentMark = "OrvantaParent";
constexpr const char* kCrashChannel = "app_OrvantaParent_ios:crash";
constexpr const char* kNormalChannel = "app_OrvantaParent_ios:normal";

// App API paths (version 1) that never carry the session key.
constexpr const char* kExemptPaths[] = {
    "parent/applogin.vpage",
    "user/login/verifycode/get.vpage",
    "parent/verifycode.vpage",
    "user/forgotpassword/verifycode/get.vpage",
    "parent/forgotpassword/verifycode.vpage",
    "user/password/update.vpage",
};

// The User-Agent the session starts with, before the app's suffix.
std::string baseUserAgent() {
  auto& bundle = ns::Bundle::main();
  const std::string name = bundle.infoValue("CFBundleIdentifier").value_or("app");
  const std::string version = bundle.infoValue("CFBundleShortVersionString").value_or("");
  char scale[32];
  // Two decimals are always written, so a scale of 3 becomes "3.00".
  std::snprintf(scale, sizeof scale, "%0.2f", ui::Screen::main().scale());
  return name + "/" + version + " (" + ov::device::model() + "; iOS " +
         ov::device::systemVersionText() + "; Scale/" + scale + ")";
}

std::string channelURL(const char* channel) {
  // The exempt list and handleReply recognise a log request by comparing the whole address, so a
  // log request must be sent to exactly this string.
  return AppConfig::logServerRoot() + "log?_c=" + channel + "&_l=alert&_type=2";
}

// The form fields of a parameter dictionary, in key order, with the same text
// form of each value that the signature uses.
ns::FormFields formFields(const ns::Value& params) {
  ns::FormFields fields;
  for (const auto& [key, value] : params.entries())
    fields.emplace_back(key, value.description());
  return fields;
}

bool onlyWhiteSpace(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

std::shared_ptr<TNetWorkManager> TNetWorkManager::sharedClient() {
  // Process-wide: never destroyed, so nothing alive at exit finds it gone.
  static const auto* shared = new std::shared_ptr<TNetWorkManager>(new TNetWorkManager());
  return *shared;
}

TNetWorkManager::TNetWorkManager()
    : completionQueue_(dispatch::Queue::serial(kCompletionQueueLabel)),
      session_(std::make_unique<ns::HttpSession>()),
      userAgent_(baseUserAgent()) {}

TNetWorkManager::~TNetWorkManager() = default;

std::string TNetWorkManager::crashChannelURL() {
  return channelURL(kCrashChannel);
}

std::string TNetWorkManager::normalChannelURL() {
  return channelURL(kNormalChannel);
}

std::vector<std::string> TNetWorkManager::sessionKeyExemptURLs() {
  // Built anew on each call, so the list follows whatever addresses AppConfig gives at that
  // moment.
  std::vector<std::string> urls;
  for (const char* path : kExemptPaths)
    urls.push_back(AppConfig::apiUrl(path));
  urls.push_back(crashChannelURL());
  urls.push_back(normalChannelURL());
  return urls;
}

bool TNetWorkManager::isSessionKeyExempt(const std::string& url) {
  // Only an exact match counts: the same path with a query added is not exempt and would carry the
  // session key.
  for (const auto& exempt : sessionKeyExemptURLs())
    if (exempt == url)
      return true;
  return false;
}

// True only when the stored record names this app version, this address and the current user. A
// record that is missing, is not JSON or is not a dictionary gives false.
bool TNetWorkManager::auditInfoMatches(const std::string& url) {
  auto text = ns::UserDefaults::standard()->stringForKey(kAuditInfoKey);
  if (!text)
    return false;
  auto info = ns::JSON::parse(*text);
  if (!info || !info->isDictionary())
    return false;
  auto field = [&](const char* key) -> std::optional<std::string> {
    const ns::Value& v = (*info)[key];
    // Numbers are accepted beside strings, so an id may be stored in either form; any other type
    // counts as missing.
    if (!v.isString() && !v.isNumber())
      return std::nullopt;
    return v.description();
  };
  const auto ver = field("ver");
  const auto interface = field("interface");
  const auto userid = field("userid");
  // The tests for presence matter because two empty optionals compare equal: without them a record
  // lacking "ver" would match an app whose version is unknown.
  return ver && ver == GlobalUtils::getAppVersion() && interface &&
         AppConfig::apiUrl(*interface) == url && userid &&
         userid == TUserModel::sharedUser()->userId();
}

void TNetWorkManager::setUserAgent() {
  std::lock_guard lock(uaMu_);
  // This runs before every request, and finding the mark keeps the suffix from being added a
  // second time. Search and append share one lock so that two threads cannot both add it.
  if (userAgent_.find(kUserAgentMark) != std::string::npos)
    return;
  userAgent_ += std::string(" ") + kUserAgentMark + "/" + GlobalUtils::getAppVersion().value_or("");
}

std::string TNetWorkManager::userAgent() const {
  std::lock_guard lock(uaMu_);
  // Returns a copy made under the lock, so the caller's string is unaffected by a later append.
  return userAgent_;
}

ns::Value TNetWorkManager::setRequestParmasDic(ns::Value params, const std::string& url) {
  // The audit info changes nothing about the request; see auditInfoMatches.
  (void)auditInfoMatches(url);
  setUserAgent();
  // Anything that is not a dictionary, null included, is replaced by an empty one, so a caller may
  // pass no parameters at all.
  if (!params.isDictionary())
    params = ns::Value::dict();

  params.set("app_key", kAppKey);
  auto user = TUserModel::sharedUser();
  const std::string sessionKey = user->getSessionKey();
  // Cookies and session key go together: signed-out users and exempt addresses get neither.
  if (!sessionKey.empty() && !isSessionKeyExempt(url)) {
    user->setHttpCookies();
    params.set("session_key", sessionKey);
  }
  // The signature covers what the dictionary holds at this point: the caller's parameters, app_key
  // and, where added, session_key. The keys set below are outside it, so moving a line across this
  // one changes what is signed.
  params.set("sig", GlobalUtils::getSingMd5(params));

  params.set("sys", "ios");
  params.set("channel", "100000");
  params.set("uuid", GlobalUtils::getDeviceIMei());
  // A missing version leaves the key out rather than sending an empty one.
  auto version = GlobalUtils::getAppVersion();
  params.set("ver", version ? ns::Value(*version) : ns::Value());
  return params;
}

void TNetWorkManager::httpPostRequset(const std::string& url,
                                      ns::Value params,
                                      Success sucess,
                                      Failure error) {
  send("POST", url, std::move(params), std::move(sucess), std::move(error));
}

void TNetWorkManager::httpGetRequset(const std::string& url,
                                     ns::Value params,
                                     Success sucess,
                                     Failure error) {
  send("GET", url, std::move(params), std::move(sucess), std::move(error));
}

void TNetWorkManager::send(const std::string& method,
                           const std::string& url,
                           ns::Value params,
                           Success sucess,
                           Failure error) {
  const ns::Value full = setRequestParmasDic(std::move(params), url);
  ns::HttpRequest request(method, url);
  request.formFields = formFields(full);
  // Read after setRequestParmasDic, which has added the app's suffix by then.
  request.userAgent = userAgent();
  // Remembered at sending time so handleReply can tell whether a sign-out came in between. If the
  // count is 4 here and 5 when a "900" arrives, only the failure callback runs and the current
  // user stays signed in.
  const uint64_t signOuts = TUserModel::signOutCount();
  // The callback captures its data by value and not the manager, so the reply does not depend on
  // the caller's variables still existing.
  session_->dataTask(
      std::move(request),
      [url, signOuts, sucess = std::move(sucess),
       error = std::move(error)](const ns::HttpResponse& response) {
        // On the completion queue: hand everything to the main queue.
        dispatch::onMain([url, response, signOuts, sucess, error] {
          handleReply(url, response, signOuts, sucess, error);
        });
      },
      *completionQueue_);
}

void TNetWorkManager::handleReply(const std::string& url,
                                  const ns::HttpResponse& response,
                                  uint64_t signOuts,
                                  const Success& sucess,
                                  const Failure& error) {
  // Either callback may be empty, so each is tested before it is called.
  auto fail = [&error](const std::string& message) {
    if (error)
      error(message);
  };
  // Transport failures and statuses outside 200-299 never reach the envelope.
  if (response.failed() || response.statusCode < 200 || response.statusCode > 299) {
    fail(kRequestFailedText);
    return;
  }
  // The reply is read as JSON whatever its content type; an empty body is no
  // object, a body that is not JSON is a failure.
  ns::Value reply;
  // A blank body leaves reply null. That is enough for a log request answered with 200, but any
  // other request then fails the dictionary test below.
  if (!onlyWhiteSpace(response.body)) {
    auto parsed = ns::JSON::parse(response.body);
    if (!parsed) {
      fail(kRequestFailedText);
      return;
    }
    reply = std::move(*parsed);
  }

  // Log replies have no result field to read, so status 200 alone means success and they must be
  // handled before the dictionary test.
  if (url == crashChannelURL() || url == normalChannelURL()) {
    if (response.statusCode == 200) {
      if (sucess)
        sucess(reply);
    } else {
      fail(kRequestFailedText);
    }
    return;
  }
  // Narrower than the range test above: a 204 passes that one but ends here as a failure.
  if (response.statusCode != 200 || !reply.isDictionary()) {
    fail(kRequestFailedText);
    return;
  }

  const std::string result = ov::dict::objectForNULLKey(reply, "result").description();
  // An empty result text counts as success, just as "success" does; everything else is a failure.
  if (result.empty() || result == "success") {
    if (sucess)
      sucess(reply);
    return;
  }
  std::string message = ov::dict::objectForNULLKey(reply, "message").description();
  // The failure callback runs before any sign-out, so it still sees the user signed in. A "900"
  // reaches showLogController only if the sign-out count is unchanged, and logout follows only
  // when that returns false.
  fail(message.empty() ? kRequestFailedText : message);
  // The session the request went out under has ended already when the
  // parent signed out since: its "900" must not sign out whoever is signed
  // in now.
  if (result == "900" && signOuts == TUserModel::signOutCount() &&
      !AppHooks::showLogController())
    TUserModel::sharedUser()->logout();
}

ns::Value TNetWorkManager::httpRequset(const std::string& url,
                                       const std::string& method,
                                       ns::Value params,
                                       ns::Error* error) {
  // Blocks the calling thread until the reply or the timeout. The HTTP status is not examined, so
  // JSON sent with a 500 is returned like any other, and the caller has to read the result field
  // itself.
  const ns::Value full = setRequestParmasDic(std::move(params), url);
  ns::HttpRequest request(method, url);
  request.timeoutInterval = kSynchronousTimeout;
  request.userAgent = userAgent();
  // Percent-encoded form fields: in the body, or the query for GET.
  request.formFields = formFields(full);
  ns::HttpResponse response = session_->sendSynchronous(std::move(request));
  if (response.failed()) {
    // The error pointer may be null; the empty value returned is then the only sign of failure.
    if (error)
      *error = *response.error;
    return {};
  }
  auto parsed = ns::JSON::parse(response.body);
  // Unlike handleReply, this has no special case for a blank body, which goes to the parser like
  // any other text.
  if (!parsed) {
    if (error)
      *error = parsed.error();
    return {};
  }
  return std::move(*parsed);
}
