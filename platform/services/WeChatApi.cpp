/*
 * Keeps the registered app id and the payment requests in memory, answers the app's questions as
 * scripted, and turns an opened URL into a response for the delegate. A URL is taken only after
 * registerApp, when its scheme equals the app id; its host then picks the kind of response.
 * payResponseURL builds a URL that handleOpenURL can read, so a test can play the whole return
 * from a payment. State is guarded by mu_, which is released before the delegate is called.
 */
#include "platform/services/WeChatApi.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/foundation/PercentEncoding.h"

namespace svc {

namespace {

struct ParsedURL {
  std::string scheme;
  std::string host;
  std::vector<std::pair<std::string, std::string>> query;
};

std::string lower(std::string s) {
  // The character goes through unsigned char because std::tolower is undefined for negative
  // values, which bytes above 127 can be.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// "scheme://host/path?k=v&k2=v2#fragment"; nullopt without "://".
std::optional<ParsedURL> parseURL(const std::string& url) {
  size_t sep = url.find("://");
  // An empty scheme is refused too, so an app registered with an empty id matches no URL.
  if (sep == std::string::npos || sep == 0)
    return std::nullopt;
  ParsedURL out;
  out.scheme = url.substr(0, sep);
  std::string rest = url.substr(sep + 3);
  // The fragment is cut first, so a '?' or '&' behind the '#' is not taken for part of the query.
  if (size_t hash = rest.find('#'); hash != std::string::npos)
    rest.resize(hash);
  std::string query;
  if (size_t q = rest.find('?'); q != std::string::npos) {
    query = rest.substr(q + 1);
    rest.resize(q);
  }
  out.host = rest.substr(0, rest.find('/'));
  size_t pos = 0;
  // pos may equal the size: "ret=0&" leaves pos at 6 after the '&', where substr gives an empty
  // pair that is skipped.
  while (pos <= query.size() && !query.empty()) {
    size_t amp = query.find('&', pos);
    std::string pair = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    if (!pair.empty()) {
      // Splits at the first '=' only: "a=b=c" gives "a" and "b=c", and a bare "a" gets an empty
      // value.
      size_t eq = pair.find('=');
      std::string key = pair.substr(0, eq);
      std::string value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
      // Decoding comes after the split, so an encoded '&' or '=' stays inside its value. Text that
      // cannot be decoded is kept as it is.
      out.query.emplace_back(ns::percentDecode(key).value_or(key),
                             ns::percentDecode(value).value_or(value));
    }
    if (amp == std::string::npos)
      break;
    pos = amp + 1;
  }
  return out;
}

// The first of several equal keys wins. A key present without a value gives "", not nullopt.
std::optional<std::string> queryValue(const ParsedURL& url, const std::string& key) {
  for (const auto& [k, v] : url.query) {
    if (k == key)
      return v;
  }
  return std::nullopt;
}

int parseErrCode(const std::optional<std::string>& text) {
  if (!text || text->empty())
    return kWXErrCodeCommon;
  int value = 0;
  const char* begin = text->data();
  const char* end = begin + text->size();
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // The whole text must be a number that fits an int: "-2" gives -2, while "12x" stops early and
  // "+1" is not accepted, so both give kWXErrCodeCommon.
  if (ec != std::errc() || ptr != end)
    return kWXErrCodeCommon;
  return value;
}

}  // namespace

WeChatApi& WeChatApi::shared() {
  static WeChatApi& api = *new WeChatApi();  // process-wide: never destroyed
  return api;
}

bool WeChatApi::registerApp(const std::string& appId, const std::string& description) {
  {
    std::lock_guard<std::mutex> l(mu_);
    appId_ = appId;
    description_ = description;
  }
  log_.record("registerApp", ns::Value::dict({{"appId", appId}, {"description", description}}));
  // An empty id is stored all the same; only the answer tells the app that it was refused.
  return !appId.empty();
}

bool WeChatApi::isAppInstalled() {
  bool answer;
  {
    std::lock_guard<std::mutex> l(mu_);
    answer = installed_;
  }
  log_.record("isAppInstalled", ns::Value::dict({{"answer", answer}}));
  return answer;
}

bool WeChatApi::isApiSupported() {
  bool answer;
  {
    std::lock_guard<std::mutex> l(mu_);
    answer = supported_;
  }
  log_.record("isApiSupported", ns::Value::dict({{"answer", answer}}));
  return answer;
}

bool WeChatApi::sendReq(const PayReq& req) {
  bool answer;
  PayReq kept = req;
  {
    std::lock_guard<std::mutex> l(mu_);
    // The request is kept for sentRequests() even when the scripted answer is false.
    sent_.push_back(kept);
    answer = sendAnswer_;
  }
  log_.record("sendPayReq",
              ns::Value::dict({{"partnerId", kept.partnerId},
                               {"prepayId", kept.prepayId},
                               {"nonceStr", kept.nonceStr},
                               {"timeStamp", kept.timeStamp},
                               {"package", kept.package},
                               {"sign", kept.sign}}),
              {"sign"});
  return answer;
}

bool WeChatApi::handleOpenURL(const std::string& url, WeChatApiDelegate* delegate) {
  log_.record("handleOpenURL", ns::Value::dict({{"url", url}}));
  std::optional<ParsedURL> parsed = parseURL(url);
  {
    std::lock_guard<std::mutex> l(mu_);
    // The schemes are compared in lower case, so an id with capitals still matches a URL whose
    // scheme was lowercased on the way.
    if (!parsed || !appId_ || lower(parsed->scheme) != lower(*appId_))
      return false;
  }
  if (parsed->host == "pay") {
    PayResp resp;
    resp.type = 0;
    resp.errCode = parseErrCode(queryValue(*parsed, "ret"));
    resp.errStr = queryValue(*parsed, "errStr");
    // An empty errStr counts as absent for a payment; the other branch passes it on as an empty
    // string.
    if (resp.errStr && resp.errStr->empty())
      resp.errStr.reset();
    resp.returnKey = queryValue(*parsed, "returnKey").value_or("");
    if (delegate)
      delegate->onResp(resp);
  } else {
    BaseResp resp;
    resp.type = 1;
    resp.errCode = parseErrCode(queryValue(*parsed, "ret"));
    resp.errStr = queryValue(*parsed, "errStr");
    if (delegate)
      delegate->onResp(resp);
  }
  // True means the URL belonged to this app, even when there was no delegate to tell.
  return true;
}

// For errCode -2 and errStr "a b" the query ends in "ret=-2&errStr=a%20b", which handleOpenURL
// turns back into the same two values. An empty errStr comes back as nullopt.
std::string WeChatApi::payResponseURL(const std::string& appId,
                                      int errCode,
                                      const std::optional<std::string>& errStr) {
  std::string url = appId + "://pay/?returnKey=&ret=" + std::to_string(errCode);
  if (errStr)
    url += "&errStr=" + ns::percentEncode(*errStr, ns::CharacterSet::unreserved());
  return url;
}

std::optional<std::string> WeChatApi::registeredAppId() const {
  std::lock_guard<std::mutex> l(mu_);
  return appId_;
}

std::string WeChatApi::appDescription() const {
  std::lock_guard<std::mutex> l(mu_);
  return description_;
}

std::vector<PayReq> WeChatApi::sentRequests() const {
  std::lock_guard<std::mutex> l(mu_);
  return sent_;
}

void WeChatApi::setAppInstalled(bool installed) {
  std::lock_guard<std::mutex> l(mu_);
  installed_ = installed;
}

void WeChatApi::setApiSupported(bool supported) {
  std::lock_guard<std::mutex> l(mu_);
  supported_ = supported;
}

void WeChatApi::setSendReqAnswer(bool answer) {
  std::lock_guard<std::mutex> l(mu_);
  sendAnswer_ = answer;
}

void WeChatApi::reset() {
  {
    std::lock_guard<std::mutex> l(mu_);
    // Without an id handleOpenURL refuses every URL, so a test has to call registerApp again after
    // a reset.
    appId_.reset();
    description_.clear();
    sent_.clear();
    installed_ = true;
    supported_ = true;
    sendAnswer_ = true;
  }
  log_.clear();
}

}  // namespace svc
