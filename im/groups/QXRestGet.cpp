#include "im/groups/QXRestGet.h"

#include "im/runtime/QXHttpRequest.h"
#include "im/runtime/QXLog.h"
#include "im/storage/QXConfigManagerInterface.h"

namespace quillon {

namespace {
constexpr int64_t kRestTimeoutSeconds = 40;
}

QXRestAnswer authorizedRestGet(QXConfigManagerInterface& config, const std::string& url,
                               const char* name) {
  QXRestAnswer answer;
  for (int attempt = 0; attempt < 2; ++attempt) {
    QXVector<std::string> headers;
    headers.push_back("Authorization:" + config.authorizationHeaderValue(attempt > 0));
    QXHttpRequest request(url, headers, QXHttpRequest::Parameters(), kRestTimeoutSeconds);
    answer.body.clear();
    answer.status = request.performWithMethod(answer.body, "GET");
    answer.errorDescription = request.errorDescription();
    if (answer.status >= 200 && answer.status <= 299) {
      QXLog::getInstance().getDebugLogStream() << name << " response: " << answer.body;
      return answer;
    }
    QXLog::getInstance().getDebugLogStream()
        << name << " ret: " << answer.status << " response: " << answer.body;
    if (answer.status != 401) return answer;
  }
  return answer;
}

}  // namespace quillon
