/*
 * Signs a request, sends it and sorts the answer into success or failure. The parameters pass
 * through signedParameters, which calls getSingMd5 with the handle's secret key, and then go to
 * OVHttpClient. A transport error, a reply that is no dictionary and a refused result all end in
 * the same failure block, with a text ready to show.
 */
#include "account/register/OVRegisterNetworkManager.h"

#include "account/register/OVRegisterHandle.h"
#include "kit/Additions/StringAdditions.h"
#include "kit/OVHttpClient.h"

namespace {

// A value's text in the signed string: strings as they are, numbers as
// their decimal text.
std::string signText(const ns::Value& v) {
  if (v.isString())
    return v.string();
  if (v.isNumber())
    return v.stringValue();
  return v.description();
}

// A reply field as text; nil and null read as "".
std::string replyText(const ns::Value& v) {
  if (v.isNilOrNull())
    return {};
  return signText(v);
}

}  // namespace

std::string OVRegisterNetworkManager::getSingMd5(const ns::Value& params) {
  std::string text;
  if (params.isDictionary()) {
    // Dictionaries keep their keys in byte order: the signing order.
    for (const auto& [key, value] : params.entries())
      text += key + "=" + signText(value) + "&";
  }
  // Drops the last "&": a = 1 and b = x give "a=1&b=x", directly followed by the secret key.
  // Without parameters the key alone is hashed.
  if (!text.empty())
    text.pop_back();
  text += OVRegisterHandle::sharedRegisterHandle()->secretKey();
  return ov::str::MD5(text).value_or("");
}

ns::Value OVRegisterNetworkManager::signedParameters(const ns::Value& params) {
  auto handle = OVRegisterHandle::sharedRegisterHandle();
  ns::Value dict = params.isDictionary() ? params : ns::Value::dict();
  dict.set("app_key", handle->appName());
  // The order matters: the signature covers the caller's parameters and "app_key", so it comes
  // after that key and before the fields that stay unsigned.
  dict.set("sig", getSingMd5(dict));
  dict.set("sys", "ios");
  dict.set("uuid", handle->uuid());
  dict.set("ver", kOVRegisterModuleVersion);
  dict.set("present_app_version", handle->appVersion());
  return dict;
}

void OVRegisterNetworkManager::httpPostNetWorkRequset(const std::string& url,
                                                      const ns::Value& params,
                                                      const ns::Value& /*noSignParams*/,
                                                      Success sucess,
                                                      Failure faile) {
  // Wraps the caller's block so that a missing one is simply skipped; the copy keeps it alive
  // until the reply comes.
  auto fail = [faile](int64_t code, const ns::Error& error, const std::string& message) {
    if (faile)
      faile(code, error, message);
  };
  OVHttpClient::httpPost(
      url, signedParameters(params),
      [sucess, fail](const ns::Value& reply) {
        if (!reply.isDictionary()) {
          fail(kOVRegisterBadReply, ns::Error(kOVRegisterLoadFailedText, kOVRegisterBadReply),
               kOVRegisterLoadFailedText);
          return;
        }
        const ns::Value& result = reply["result"];
        // A missing or null result is a failure, not an empty one.
        if (!result.isNilOrNull()) {
          std::string text = replyText(result);
          // A number is compared as text, so a result of 0 reads "0" and counts as a failure.
          if (text == "success" || text.empty()) {
            if (sucess)
              sucess(reply);
            return;
          }
        }
        // The server's own message is preferred, and the general text stands in when it is missing
        // or empty.
        std::string message = replyText(reply["message"]);
        if (message.empty())
          message = kOVRegisterLoadFailedText;
        fail(kOVRegisterBadReply, ns::Error(message, kOVRegisterBadReply), message);
      },
      [fail](int64_t code, const ns::Error& error) {
        // The code and error pass through unchanged; only the text depends on the code.
        fail(code, error,
             code == ov::kHttpNotConnected ? kOVRegisterNoNetworkText : kOVRegisterLoadFailedText);
      });
}
