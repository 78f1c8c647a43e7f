#pragma once
// The kit's HTTP client: form POST, GET, multipart upload and download to a
// file. Each checks the network kind first: with no network (kind 0) nothing
// is sent, failure(30000) runs at once on the caller's thread and the call
// answers nullptr. Every other outcome reaches the caller on the main queue:
// success with the parsed JSON reply, or failure with
//   30001  POST/GET: the reply was accepted but its status is not 200
//          (error code = the status);
//   30002  the transfer failed: transport error, status outside 200-299, or
//          a POST/GET body that is not JSON (error code = the underlying code).
// The errors carry the user-facing text as their domain and no user info.
//
// Downloads stream into a temporary file beside the target and replace the
// target only when complete, so a failed download leaves any earlier file
// in place and never leaves a partial one.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace ns {
class HttpTask;
}

namespace ov {
inline constexpr int64_t kHttpNotConnected = 30000;
inline constexpr int64_t kHttpBadStatus = 30001;
inline constexpr int64_t kHttpNetworkError = 30002;
inline constexpr const char* kHttpNotConnectedText = "网络未连接，请检查后重试.";
inline constexpr const char* kHttpBadStatusText = "数据异常,请稍后重试.";
inline constexpr const char* kHttpNetworkErrorText = "网络异常，请检查后重试.";
}  // namespace ov

// One file part of an upload.
struct OVFileConfig {
  ns::Data fileData;
  std::string name;
  std::string fileName;
  std::string mimeType;
};

class OVHttpClient {
 public:
  using Success = std::function<void(const ns::Value& responseObject)>;
  using Failure = std::function<void(int64_t code, const ns::Error& error)>;
  // Bytes in this step, bytes so far, bytes expected in all (-1 unknown).
  using Progress = std::function<void(int64_t step, int64_t done, int64_t expected)>;

  // `params` nil means none. Answers the started request, or nullptr when
  // nothing was sent.
  static std::shared_ptr<ns::HttpTask> httpPost(const std::string& url,
                                                const ns::Value& params,
                                                Success success,
                                                Failure failure);
  static std::shared_ptr<ns::HttpTask> httpGet(const std::string& url,
                                               const ns::Value& params,
                                               Success success,
                                               Failure failure);
  // A multipart POST: the parameters as fields, then one part per file config
  // in order. Any 200-299 reply succeeds; a body that is not JSON gives nil.
  static std::shared_ptr<ns::HttpTask> httpUpload(const std::string& url,
                                                  const ns::Value& params,
                                                  const std::vector<OVFileConfig>& dataArr,
                                                  Success success,
                                                  Failure failure,
                                                  Progress progress);
  // Saves the body of a 200 reply at `savedPath`; success gets nil.
  static std::shared_ptr<ns::HttpTask> downloadFile(const std::string& url,
                                                    const std::string& savedPath,
                                                    Success success,
                                                    Failure failure,
                                                    Progress progress);

  static ns::Error notConnectedError();
  static ns::Error badStatusError(int64_t status);
  static ns::Error networkError(int64_t underlyingCode);
};
