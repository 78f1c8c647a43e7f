/*
 * Wraps the shared authorised GET with debug logging: failed attempts are logged through its
 * callback as they happen, a 2xx answer afterwards, and the answer returns unchanged.
 */
#include "im/groups/QXRestGet.h"

#include "im/runtime/QXLog.h"

namespace quillon {

QXRestAnswer authorizedRestGet(QXConfigManagerInterface& config, const std::string& url,
                               const char* name) {
  QXRestAnswer answer = authorizedGet(config, url, [name](int status, const std::string& body) {
    QXLog::getInstance().getDebugLogStream() << name << " ret: " << status << " response: " << body;
  });
  if (answer.ok())
    QXLog::getInstance().getDebugLogStream() << name << " response: " << answer.body;
  return answer;
}

}  // namespace quillon
