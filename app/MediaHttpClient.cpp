/*
 * Wraps the kit HTTP client with the app's signed parameters and turns its outcomes into texts for
 * the user. POST, GET and upload first pass through getRequestparams, then hand the kit client two
 * blocks: one judges accepted replies by their "result", the other translates transport failures.
 * Both end in the caller's own callbacks, and failures carry a code, an error and a text with a
 * code in brackets, except that an ended session gives an empty text and opens a sign-in dialog.
 * Downloads bypass the signing and the reply reading.
 */
#include "app/MediaHttpClient.h"

#include "app/AppHooks.h"
#include "app/Common/TMyPopAskView.h"
#include "app/GlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TUserModel.h"
#include "kit/Additions/DeviceAdditions.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "platform/uikit/Label.h"

namespace {

// A reply the server rejects carries the same code as a bad HTTP status, so callers cannot tell
// the two apart by code alone.
constexpr int64_t kReplyFailed = ov::kHttpBadStatus;  // 30001

std::string bracketed(const std::string& base, const std::string& inside) {
  return base + "(" + inside + ")";
}

// The user's text of a failure the kit client reported.
std::string kitFailureText(int64_t code, const ns::Error& error) {
  std::string base;
  switch (code) {
    case ov::kHttpNotConnected:
      base = ov::kHttpNotConnectedText;
      break;
    case ov::kHttpBadStatus:
      base = ov::kHttpBadStatusText;
      break;
    case ov::kHttpNetworkError:
      base = ov::kHttpNetworkErrorText;
      break;
    default:
      // A code without a text of its own falls back to the error's domain.
      base = error.domain;
  }
  // When not connected, the bracket shows the client's code; otherwise it shows the underlying
  // error's code. A bad status whose error code is 404 thus reads as the bad-status text followed
  // by "(404)".
  return bracketed(base, std::to_string(code == ov::kHttpNotConnected ? code : error.code));
}

// The session is over: the confirm dialog shows the server's text and leads
// to the login screen once the user confirms.
void askToSignInAgain(const std::string& message) {
  auto ask = std::make_shared<TMyPopAskView>();
  if (auto detail = ask->detailLabel())
    detail->setText(message);
  ask->setRightBtnTitle(std::string("确定"));
  // Set before show(), so the confirm button has its action once the dialog is visible.
  ask->confirmBlock = [] {
    // The hook goes first; logout() is called here only when it answers false.
    if (!AppHooks::showLogController())
      TUserModel::sharedUser()->logout();
  };
  ask->show();
}

// Reads one reply the kit client accepted; `upload` picks the upload texts.
void handleReply(const std::string& url,
                 const ns::Value& reply,
                 bool upload,
                 const MediaHttpClient::Success& sucess,
                 const MediaHttpClient::Failure& faile) {
  // Must come before the keyed reads below, which expect a dictionary. The error keeps the plain
  // text, while the caller's message also gets "(30001)".
  if (!reply.isDictionary()) {
    const std::string base =
        upload ? MediaHttpClient::kNoReplyUploadText : MediaHttpClient::kNoReplyPostText;
    const std::string message = bracketed(base, std::to_string(kReplyFailed));
    faile(kReplyFailed, ns::Error(base, kReplyFailed), message);
    MediaHttpClient::upLoadNetLog(message, kReplyFailed, kReplyFailed, url);
    return;
  }
  MediaHttpClient::checkUrgent(reply);
  const std::string result = ov::dict::objectForNULLKey(reply, "result").description();
  // A reply without a "result" counts as success, so an endpoint that sends only data needs no
  // marker. Any other text is a failure, even though the HTTP request itself went through.
  if (result.empty() || result == "success") {
    sucess(reply);
    return;
  }
  std::string message = ov::dict::objectForNULLKey(reply, "message").description();
  // The bracketed message always needs a base, so an empty server message is replaced by a fixed
  // text that depends on the kind of request.
  if (message.empty())
    message = upload ? MediaHttpClient::kNoReplyUploadText : ov::kHttpNotConnectedText;
  const ns::Error error(message, kReplyFailed);
  // The session has ended. The caller gets an empty text because the dialog shows the server's
  // message; the error is still built from that message. The callback runs before the dialog
  // opens.
  if (result == "900") {
    faile(kReplyFailed, error, "");
    MediaHttpClient::upLoadNetLog(message, kReplyFailed, ns::Value(result).longLongValue(), url);
    askToSignInAgain(message);
    return;
  }
  // The server's own result survives only in the text: message "Denied" with result "105" gives
  // "Denied(105)", while the code passed on stays 30001.
  const std::string text = bracketed(message, result);
  faile(kReplyFailed, error, text);
  MediaHttpClient::upLoadNetLog(text, kReplyFailed, kReplyFailed, url);
}

// The kit client's success block: each reply is read by handleReply.
OVHttpClient::Success replyBlock(const std::string& url,
                                 bool upload,
                                 const MediaHttpClient::Success& sucess,
                                 const MediaHttpClient::Failure& faile) {
  // Everything is captured by value, because the reply can arrive after the caller's references
  // are gone.
  return [url, upload, sucess, faile](const ns::Value& reply) {
    handleReply(url, reply, upload, sucess, faile);
  };
}

OVHttpClient::Failure kitFailure(const std::string& url, MediaHttpClient::Failure faile) {
  return [url, faile = std::move(faile)](int64_t code, const ns::Error& error) {
    const std::string message = kitFailureText(code, error);
    // Called without an empty check, as are the callbacks in handleReply; calling an empty
    // std::function throws, so callers must pass both callbacks.
    faile(code, error, message);
    // Being offline produces no log record; the other failures do.
    if (code != ov::kHttpNotConnected)
      MediaHttpClient::upLoadNetLog(message, code, error.code, url);
  };
}

// A signed form request through the kit client's `send` (its POST or GET).
std::shared_ptr<ns::HttpTask> sendForm(
    std::shared_ptr<ns::HttpTask> (*send)(const std::string&,
                                          const ns::Value&,
                                          OVHttpClient::Success,
                                          OVHttpClient::Failure),
    const std::string& url,
    const ns::Value& params,
    const ns::Value& noSignParams,
    const MediaHttpClient::Success& sucess,
    const MediaHttpClient::Failure& faile,
    bool cookies) {
  // Parameters are completed and signed at the moment of sending, so each request carries the
  // session key current at that time.
  const ns::Value parameters = MediaHttpClient::getRequestparams(params, noSignParams, cookies);
  return send(url, parameters, replyBlock(url, false, sucess, faile), kitFailure(url, faile));
}

}  // namespace

ns::Value MediaHttpClient::getRequestparams(const ns::Value& params,
                                            const ns::Value& noSignParams,
                                            bool cookies) {
  (void)noSignParams;
  // Anything but a dictionary, nil included, is treated as no parameters, and the common fields
  // are still added.
  ns::Value dic = params.isDictionary() ? params : ns::Value::dict();
  dic.set("app_key", TNetWorkManager::kAppKey);
  if (cookies) {
    auto user = TUserModel::sharedUser();
    // The cookies are set together with reading the session key, so both parts of the sign-in
    // state accompany the request.
    user->setHttpCookies();
    dic.set("session_key", user->getSessionKey());
  }
  // The signature covers exactly what is in the dictionary now: the caller's parameters, app_key
  // and, with cookies, session_key. For a=1 and b=2 without cookies the order is a, app_key, b,
  // followed by the salt. A field meant to be signed must be set above this line.
  dic.set("sig", GlobalUtils::getSingMd5(dic));
  // From here on the fields are outside the signature; setting them earlier would change the
  // signed text and so the digest.
  dic.set("sys", "ios");
  dic.set("uuid", ov::device::getDeviceIMei());
  auto version = GlobalUtils::getAppVersion();
  dic.set("ver", version ? ns::Value(*version) : ns::Value());
  return dic;
}

std::shared_ptr<ns::HttpTask> MediaHttpClient::httpPostNetWorkRequset(const std::string& url,
                                                                      const ns::Value& params,
                                                                      const ns::Value& noSignParams,
                                                                      Success sucess,
                                                                      Failure faile,
                                                                      bool cookies) {
  return sendForm(&OVHttpClient::httpPost, url, params, noSignParams, sucess, faile, cookies);
}

std::shared_ptr<ns::HttpTask> MediaHttpClient::httpGETNetWorkRequset(const std::string& url,
                                                                     const ns::Value& params,
                                                                     const ns::Value& noSignParams,
                                                                     Success sucess,
                                                                     Failure faile,
                                                                     bool cookies) {
  return sendForm(&OVHttpClient::httpGet, url, params, noSignParams, sucess, faile, cookies);
}

std::shared_ptr<ns::HttpTask> MediaHttpClient::httpUpload(const std::string& url,
                                                          const ns::Value& params,
                                                          const ns::Value& noSignParams,
                                                          const std::vector<OVFileConfig>& dataArr,
                                                          Success success,
                                                          Failure failure,
                                                          Progress progress,
                                                          bool cookies) {
  // Only the form parameters are signed; the files are passed separately and do not enter the
  // digest.
  const ns::Value parameters = getRequestparams(params, noSignParams, cookies);
  return OVHttpClient::httpUpload(url, parameters, dataArr,
                                  replyBlock(url, true, success, failure),
                                  kitFailure(url, failure), std::move(progress));
}

std::shared_ptr<ns::HttpTask> MediaHttpClient::downloadFile(const std::string& url,
                                                            const std::string& savedPath,
                                                            OVHttpClient::Success success,
                                                            OVHttpClient::Failure failure,
                                                            Progress progress) {
  // The URL goes out as given, and a failure reaches the caller as the client's code and error,
  // without a composed text.
  return OVHttpClient::downloadFile(url, savedPath, std::move(success), std::move(failure),
                                    std::move(progress));
}

ns::Value MediaHttpClient::upLoadNetLog(const std::string& msg,
                                        int64_t errorCode,
                                        int64_t code,
                                        const std::string& url) {
  // The inner "code" holds the more specific number where there is one, such as 900 for an ended
  // session, next to the general "err_code".
  return ns::Value::dict({
      {"err_code", errorCode},
      {"msg", msg},
      {"etc", ns::Value::dict({{"code", code}, {"requesturl", url}})},
  });
}

bool MediaHttpClient::checkUrgent(const ns::Value& reply) {
  // Comparing the text form accepts both the number 1 and the text "1"; a missing entry gives
  // false.
  const std::string urgent = ov::dict::objectForNULLKey(reply, "urgent").description();
  return urgent == "success" || urgent == "1";
}
