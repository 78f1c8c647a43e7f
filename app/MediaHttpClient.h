#pragma once
// A second facade for app API calls (the splash advert, multipart uploads),
// sending through the kit's HTTP client. Its own variant of the common
// parameters: no "channel", the kit's device id as "uuid", and "session_key"
// (possibly empty) whenever the cookies flag is set, for every URL.
//
// Every failure reaches the failure block exactly once with a code, an error
// and a message for the user (a base text followed by the number or result in
// round brackets). Result "900" gives an empty message and opens the confirm
// dialog; confirming it leads to the login screen.
//
// Blocks run on the main queue, except the no-network failure, which runs at
// once on the calling thread (the call then answers nullptr).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/OVHttpClient.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace ns {
class HttpTask;
}

class MediaHttpClient {
 public:
  using Success = std::function<void(const ns::Value& responseObject)>;
  using Failure =
      std::function<void(int64_t code, const ns::Error& error, const std::string& message)>;
  using Progress = OVHttpClient::Progress;

  static constexpr const char* kNoReplyPostText = "服务器异常，请稍后重试";
  static constexpr const char* kNoReplyUploadText = "提交失败，请稍后重试.";

  static std::shared_ptr<ns::HttpTask> httpPostNetWorkRequset(const std::string& url,
                                                              const ns::Value& params,
                                                              const ns::Value& noSignParams,
                                                              Success sucess,
                                                              Failure faile,
                                                              bool cookies = true);
  static std::shared_ptr<ns::HttpTask> httpGETNetWorkRequset(const std::string& url,
                                                             const ns::Value& params,
                                                             const ns::Value& noSignParams,
                                                             Success sucess,
                                                             Failure faile,
                                                             bool cookies = true);
  // Parameters as form fields, then one file field per part.
  static std::shared_ptr<ns::HttpTask> httpUpload(const std::string& url,
                                                  const ns::Value& params,
                                                  const ns::Value& noSignParams,
                                                  const std::vector<OVFileConfig>& dataArr,
                                                  Success success,
                                                  Failure failure,
                                                  Progress progress,
                                                  bool cookies = true);
  // The kit client's download, unchanged.
  static std::shared_ptr<ns::HttpTask> downloadFile(const std::string& url,
                                                    const std::string& savedPath,
                                                    OVHttpClient::Success success,
                                                    OVHttpClient::Failure failure,
                                                    Progress progress);

  // A new dictionary: the caller's keys, "app_key", "session_key" (cookies
  // flag), "sig" over those, then "sys", "uuid", "ver". `noSignParams` is
  // not used.
  static ns::Value getRequestparams(const ns::Value& params,
                                    const ns::Value& noSignParams,
                                    bool cookies);

  // Assembles an error record ("err_code", "msg", "etc" with "code" and
  // "requesturl") and answers it; it is neither sent nor stored.
  static ns::Value upLoadNetLog(const std::string& msg,
                                int64_t errorCode,
                                int64_t code,
                                const std::string& url);
  // Whether the reply's "urgent" reads "success" or "1". Nothing else follows
  // from it.
  static bool checkUrgent(const ns::Value& reply);
};
