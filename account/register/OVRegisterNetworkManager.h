#pragma once
// The registration module's own request client: every request is a signed
// form POST with the module's app key, salt and version; a reply counts as
// success when its "result" is "success" or empty. Exactly one of the two
// blocks runs once per call, on the main queue (or at once on the caller's
// thread when there is no network and nothing was sent).

#include <cstdint>
#include <functional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

inline constexpr int64_t kOVRegisterNoNetwork = 30000;
inline constexpr int64_t kOVRegisterBadReply = 30001;
inline constexpr const char* kOVRegisterNoNetworkText = "网络未连接，请稍后重试.";
inline constexpr const char* kOVRegisterLoadFailedText = "内容加载出错啦，请稍后重试.";

class OVRegisterNetworkManager {
 public:
  using Success = std::function<void(const ns::Value& reply)>;
  using Failure =
      std::function<void(int64_t code, const ns::Error& error, const std::string& message)>;

  // `params` nil means none; `noSignParams` is accepted and not used.
  static void httpPostNetWorkRequset(const std::string& url,
                                     const ns::Value& params,
                                     const ns::Value& noSignParams,
                                     Success sucess,
                                     Failure faile);

  // The parameters as sent: the caller's, "app_key", "sig", then the
  // unsigned "sys", "uuid", "ver" and "present_app_version".
  static ns::Value signedParameters(const ns::Value& params);

  // MD5 (32 lower-case hex digits) of "k1=v1&k2=v2..." over the keys in
  // byte order, nothing encoded, followed by the handle's secret key.
  static std::string getSingMd5(const ns::Value& params);
};
